#include "core/cryptography/v2_formats.h"

#include <gtest/gtest.h>

#ifdef LOCKWREN_WIDGET_TESTS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

// Every test program runs with a Qt application object, so that tests can drive the event loop;
// the programs that test widgets get a widget application. The tests write password texts and
// keys at the least Argon2id limits: the derivation's own tests set the real ones back.
int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    lockwren::v2format::writeAtLeastLimitsForTests(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
