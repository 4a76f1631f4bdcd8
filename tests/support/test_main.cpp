#include <gtest/gtest.h>
#ifdef LOCKWREN_TEST_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif

// Every test program runs with a Qt application object, so that tests can drive the event loop;
// the programs that test widgets get a widget application.
int main(int argc, char** argv)
{
#ifdef LOCKWREN_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
