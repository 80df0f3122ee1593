// A centre started by a test in a process of its own: start-up with the key, the working folder and
// the discovery ports given on the command line, every box answered with OK and reported on
// standard output. It then prints "ready" with the network line and, as asked, stays in its event
// loop until killed ("stay") or leaves it at once ("quit"), exiting as the program does. Discovery
// sees the loopback adapter alone, so its queries never reach the machine's networks.
//
//   app_start_child <key> <folder> <bc port> <reply port> <station port> stay|quit
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_start.h"
#include "app/wdt_main.h"
#include "platform/plat_netif.h"
#include "ui/ui_modal.h"

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s key folder bc reply station stay|quit\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AppStartOptions opt;
    opt.instance_key = QString::fromLocal8Bit(argv[1]);
    opt.work_dir = QString::fromLocal8Bit(argv[2]);
    opt.bc_port = uint16_t(std::atoi(argv[3]));
    opt.reply_port = uint16_t(std::atoi(argv[4]));
    opt.dev_port = uint16_t(std::atoi(argv[5]));
    const bool stay = std::string(argv[6]) == "stay";

    PlatNetif lo;
    if (!plat_netif_make(&lo, "lo", "Loopback", "127.0.0.1", "255.0.0.0"))
        return 2;
    plat_netif_inject(&lo, 1);

    QApplication app(argc, argv);
    UiSetModalHook([](QDialog *dlg) {
        const auto *box = qobject_cast<QMessageBox *>(dlg);
        std::printf("box|%s|%s\n", dlg->windowTitle().toUtf8().constData(),
                    box ? box->text().toUtf8().constData() : "");
        std::fflush(stdout);
        return int(QMessageBox::Ok);
    });
    CAppStartup startup(opt);
    const int started = startup.Start(&app, QStringLiteral("zh_CN"));
    if (started != 0)
        AppExit(started);
    startup.MainWindow()->UpdateNetShow();
    const QLineEdit *net = startup.MainWindow()->findChild<QLineEdit *>(QStringLiteral("edtNetValid"));
    std::printf("ready|%s\n", net ? net->text().toUtf8().constData() : "");
    std::fflush(stdout);
    if (!stay)
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    const int code = QApplication::exec();
    startup.Shutdown();
    AppExit(code);
}
