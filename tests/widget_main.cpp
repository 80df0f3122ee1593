// The main of every widget test program: a QApplication must exist before the first widget, and
// GoogleTest takes its own options out of the command line first. CTest runs these programs on the
// offscreen platform; a program started by hand gets it too unless the caller chose another.
#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "tmp_path.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's file dialogs keep their history under the user's configuration folder: a test's goes to
    // its own temporary folder (removed when the program ends), never to the user's.
    const QString config = QString::fromStdString(tmp_folder()) + QStringLiteral("/config");
    QDir().mkpath(config);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
