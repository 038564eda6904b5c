// GoogleTest entry with the QApplication that widgets, fonts and dialogs need. Qt draws
// off-screen unless QT_QPA_PLATFORM asks for a real display (to watch a test run).

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
