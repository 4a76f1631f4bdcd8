#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program runs with a Qt application object, so that tests can drive the event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
