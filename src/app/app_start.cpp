/*
 * Brings the program up step by step, runs its event loop and takes it down again. AppMain creates
 * the QApplication, hands it to CAppStartup::Start, enters the loop when that returns 0 and then
 * calls Shutdown. The order inside Start matters: working folder before log and settings,
 * translation before the first message, the instance lock before any link code, and the configured
 * stations before radio and discovery. m_started is set at the very end of Start and decides
 * whether Shutdown, called directly or by the destructor, has anything to do.
 */
#include "app/app_start.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QSplashScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

#include "app/wdt_main.h"
#include "core/config/cfg_xml.h"
#include "core/req_default.h"
#include "core/station/dev_mgr.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "link/cmd_routine.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "link/sock_bc.h"
#include "link/zig_host.h"
#include "platform/plat_instance.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"

// Outside any namespace: the resources of a static library are kept only when referenced.
static void InitAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace {

constexpr char kBcThreadName[] = "BC";
// The longest wait for the main window to reach the screen before the splash goes anyway.
constexpr int kExposeWaitMs = 1000;

// Ends a local event loop when the watched window is exposed.
class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(QEventLoop *loop) : m_loop(loop) {}
    bool eventFilter(QObject *, QEvent *ev) override
    {
        if (ev->type() == QEvent::Expose)
            m_loop->quit();
        // False passes the event on, so the window still handles its own expose and paints.
        return false;
    }

private:
    QEventLoop *m_loop;
};

// QSplashScreen::finish polls for the exposure in 10 ms sleeps; waiting for the expose event itself
// shows the main window that much sooner, and finish then only closes the splash.
void WaitExposed(QWidget *w)
{
    QWindow *win = w->windowHandle();
    // Without a native window, or with one already on screen, no expose event need follow, and
    // waiting would just use up the time limit.
    if (win == nullptr || win->isExposed())
        return;
    QEventLoop loop;
    ExposeWatch watch(&loop);
    win->installEventFilter(&watch);
    // The loop is the timer's context object, so a shot still pending when the function returns
    // dies with it.
    QTimer::singleShot(kExposeWaitMs, &loop, &QEventLoop::quit);
    if (!win->isExposed())
        loop.exec();
    win->removeEventFilter(&watch);
}

enum LogFlag : int {
    LOG_FLAG_LEVEL = 0,
    LOG_FLAG_GPS_TIME = 2,
    LOG_FLAG_SOURCE = 3,
};

}  // namespace

AppStartOptions::AppStartOptions()
    : bc_port(SOCK_BC_PORT), reply_port(SOCK_BC_REPLY_PORT), dev_port(SOCK_PORT_STATION)
{
}

void InitLogger()
{
    clog_set_flag(LOG_FLAG_LEVEL, false);
    clog_set_flag(LOG_FLAG_SOURCE, true);
    clog_set_flag(LOG_FLAG_GPS_TIME, false);
    // The path is relative, so the working folder must be set before this; Start does so near its
    // top.
    QDir().mkpath(QString::fromLatin1(APP_LOG_DIR));
    clog_set_dir(APP_LOG_DIR);
}

bool AppWantsEnglish(const QString &locale_name)
{
    // "zh_CN" gives false; "en_US", "zh_TW" and also a lower-case "zh_cn" give true.
    return !locale_name.contains(QLatin1String("CN"), Qt::CaseSensitive);
}

bool AppLoadQtChinese(QTranslator *tr)
{
    return tr->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
}

void AppAddCfgDevs(CDevMgr *mgr, const QString &devs)
{
    // Splitting an empty text would still yield one empty part. "A,,B" yields "A", "" and "B".
    if (devs.isEmpty())
        return;
    for (const QString &name : devs.split(QLatin1Char(','), Qt::KeepEmptyParts))
        mgr->AddDev(name);
}

CAppStartup::CAppStartup(const AppStartOptions &opt) : m_opt(opt) {}

CAppStartup::~CAppStartup()
{
    if (m_started)
        Shutdown();
}

bool CAppStartup::TakeInstance()
{
    // Nothing outlives the process that held it, so a crash leaves no stale lock behind.
    m_instance = plat_instance_take(m_opt.instance_key.toUtf8().constData());
    return m_instance != PLAT_INSTANCE_NONE;
}


int CAppStartup::Start(QApplication *app, const QString &locale_name)
{
    // on_step is empty by default, and calling an empty std::function throws.
    auto step_done = [this](const char *name) {
        if (m_opt.on_step)
            m_opt.on_step(name);
    };
    InitAppResources();
    if (!m_opt.work_dir.isEmpty())
        QDir::setCurrent(m_opt.work_dir);
    SetAppStyle(app);
    step_done("resources");

    const QString locale = locale_name.isEmpty() ? QLocale::system().name() : locale_name;
    // If the English file fails to load, m_english stays false and the Chinese branch below runs,
    // whatever the locale.
    if (AppWantsEnglish(locale) && m_translator.load(QString::fromLatin1(APP_TRANSLATION), QString(),
                                                     QString(), QString())) {
        QCoreApplication::installTranslator(&m_translator);
        m_english = true;
    }
    if (!m_english) {
        if (AppLoadQtChinese(&m_qt_translator))
            QCoreApplication::installTranslator(&m_qt_translator);
        else
            CLOG_WARN("Qt's Chinese translation not found: its buttons stay English");
    }
    step_done("translation");

    // Comes after the translators so that the box is in the user's language. On this return
    // m_started is still false, so the destructor tears nothing down.
    if (!TakeInstance()) {
        UiMessage(nullptr, QObject::tr("程序已经运行，无法重复打开！"), QMessageBox::Critical,
                  QObject::tr("打开程序失败"), QMessageBox::Ok);
        return APP_EXIT_RUNNING;
    }
    step_done("instance");

    m_splash = std::make_unique<QSplashScreen>(QPixmap());
    m_splash_pic.load(QString::fromLatin1(APP_SPLASH_IMAGE));
    m_splash->setPixmap(m_splash_pic);
    m_splash->show();
    // Draws the splash at once, although the event loop is not running yet.
    m_splash->showMessage(QObject::tr("程序正在启动..."), Qt::AlignBottom | Qt::AlignHCenter,
                          QColor(0, 0, 0, 255));
    step_done("splash");

    // The socket layer needs no start of its own here; cutils_init brings it up (and ignores
    // SIGPIPE).
    cutils_init(0);
    InitLogger();
    // Set before radio and discovery start, so the class rules are in place when the first address
    // turns up.
    dev_addr_set_local_class(DEV_CLASS_CENTRE);
    dev_addr_set_change_cb(OnDevChangeNone);
    dev_addr_accept_class(DEV_CLASS_INSTRUMENT);
    step_done("library");

    AppAddCfgDevs(CDevMgr::Instance(),
                  GetCfgCenter()->GetString(QString::fromLatin1(CFG_KEY_DEVS), QString()));
    step_done("settings");
    zigbee_init();
    zig_scan_host_port();
    step_done("radio");
    socket_bc_tx_start(kBcThreadName, m_opt.bc_port, m_opt.reply_port, m_opt.dev_port);
    cmd_routine_regist_req(CMD_CODE_DEFAULT, OnReqDefault);
    step_done("discovery");

    // No parent owns the window; Shutdown deletes it.
    m_main = new CWdtMain(nullptr);
    step_done("main window");
    m_main->show();
    WaitExposed(m_main);
    m_splash->finish(m_main);
    step_done("main window shown");
    m_started = true;
    return 0;
}

void CAppStartup::Shutdown()
{
    if (!m_started)
        return;
    // Cleared first, so the destructor's check after an explicit Shutdown finds nothing left to
    // do.
    m_started = false;
    // The window goes while the radio host records and the error table still exist.
    delete m_main;
    m_main = nullptr;
    zigbee_deinit();
    ex_err_deinit();
    m_splash.reset();
    // Removing a translator that was not installed does nothing, so both are removed whichever
    // language was chosen.
    QCoreApplication::removeTranslator(&m_translator);
    QCoreApplication::removeTranslator(&m_qt_translator);
}

int AppMain(int &argc, char **argv, const AppStartOptions &opt)
{
    QApplication app(argc, argv);
    // Declared after app and so destroyed before it: the splash, its pixmap and the main window
    // need a living QApplication.
    CAppStartup startup(opt);
    const int started = startup.Start(&app);
    if (started != 0)
        return started;
    const int code = QApplication::exec();
    startup.Shutdown();
    return code;
}

void AppExit(int code)
{
    // _exit does not write out stdio's buffers, so this must come first.
    std::fflush(nullptr);
    _exit(code);
}
