// Start-up and shut-down of the centre: the Qt application's style and translation, the single
// instance, the splash, the C library with the instrument link, the log, the station manager filled
// from the settings, the radio module, discovery, the default request routine and the main window;
// after the event loop the main window, the radio host records and the error table go. Everything
// else started here (the command, TCP, discovery and radio threads, the singletons) runs until the
// process ends.
//
// The start takes its discovery ports, its single-instance key and its working folder as options,
// so that tests run it in-process (once per process: the C library starts once) on free ports in a
// folder of their own. GUI thread only.
#ifndef VEXA_APP_APP_START_H
#define VEXA_APP_APP_START_H

#include <functional>
#include <QPixmap>
#include <QString>
#include <QTranslator>

#include <cstdint>
#include <memory>

class CDevMgr;
class CWdtMain;
class QApplication;
class QSplashScreen;

inline constexpr char APP_INSTANCE_KEY[] = "VEXACenter";
inline constexpr char APP_LOG_DIR[] = "logger.d/";
inline constexpr char APP_SPLASH_IMAGE[] = ":/images/instrument.jpg";
inline constexpr char APP_TRANSLATION[] = ":/language_zh_EN.qm";

enum : int {
    APP_EXIT_RUNNING = -1,  // another instance runs
};

struct AppStartOptions {
    AppStartOptions();
    uint16_t bc_port;     // discovery queries (55655)
    uint16_t reply_port;  // their answers (55656)
    uint16_t dev_port;    // the stations' TCP port (55657)
    QString instance_key = QString::fromLatin1(APP_INSTANCE_KEY);
    // Where "./cfg_center.xml" and "logger.d/" live; empty keeps the current folder.
    QString work_dir;
    // Told the name of each step of Start once it is done, in order (the start-up benchmark times
    // them); none by default.
    std::function<void(const char *step)> on_step;
};

// Log decorations (no level tag, source position, no GPS time) and the folder "logger.d/", made
// below the working folder.
void InitLogger();
// The English translation is used when the locale's name (such as "zh_CN") lacks "CN", case
// sensitive.
bool AppWantsEnglish(const QString &locale_name);
// Qt's own texts in Chinese (the standard buttons of message boxes, the file dialogs): Qt's
// "qtbase_zh_CN" translation from its translations folder into tr; false when it is not installed
// (the texts then stay English).
bool AppLoadQtChinese(QTranslator *tr);
// The stations known before any connects, from the settings' "Devs": the text split at every comma,
// empty parts kept, each part in order handed to CDevMgr::AddDev (which makes no station of an
// empty name). They stay offline until an address of theirs connects.
void AppAddCfgDevs(CDevMgr *mgr, const QString &devs);

class CAppStartup {
public:
    explicit CAppStartup(const AppStartOptions &opt = AppStartOptions());
    // Shut-down, when Start succeeded and Shutdown has not run.
    ~CAppStartup();
    CAppStartup(const CAppStartup &) = delete;
    CAppStartup &operator=(const CAppStartup &) = delete;

    // Start-up on the application that exists, up to the main window shown: 0, or APP_EXIT_RUNNING
    // after the box that says another instance runs (nothing else started then). locale_name is
    // the system's unless given. Once per process.
    int Start(QApplication *app, const QString &locale_name = QString());
    CWdtMain *MainWindow() const { return m_main; }
    bool IsEnglish() const { return m_english; }
    // The main window, the radio host records and the error table go; the rest runs on.
    void Shutdown();

private:
    bool TakeInstance();

    const AppStartOptions m_opt;
    QTranslator m_translator;
    QTranslator m_qt_translator;  // Qt's own texts in the Chinese UI
    bool m_english = false;
    // Never released: the system lets go of it when the process ends.
    int m_instance = -1;
    std::unique_ptr<QSplashScreen> m_splash;
    QPixmap m_splash_pic;
    CWdtMain *m_main = nullptr;
    bool m_started = false;
};

// The program: the application, start-up, the event loop and shut-down; the loop's exit code, or
// APP_EXIT_RUNNING.
int AppMain(int &argc, char **argv, const AppStartOptions &opt = AppStartOptions());

// Ends the process with code once the log and the standard streams are flushed, without static
// destructors: the threads start-up leaves running would race them.
[[noreturn]] void AppExit(int code);

#endif
