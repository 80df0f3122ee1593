// The main of every widget test program: a QApplication must exist before the first widget, and
// GoogleTest takes its own options out of the command line first. CTest runs these programs on the
// offscreen platform; a program started by hand gets it too unless the caller chose another.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
