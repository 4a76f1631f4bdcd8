#include "core/cryptography/v2_formats.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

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
    // OpenSSL's clean-up at exit deletes the keys of its per-thread state while threads that are not
    // ours may still be ending (Qt's network thread, its pools' threads: Qt does not wait for their
    // thread-local destructors), whose state is then never freed and reported as leaked at random.
    // Without that clean-up every thread's state is freed as the thread ends, or is still reachable
    // from a live thread when the leak check runs.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    TestApplication app(argc, argv);
    lockwren::v2format::writeAtLeastLimitsForTests(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
