#include "core/cryptography/v2_formats.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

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
    int failed = 0;
    {
        TestApplication app(argc, argv);
        lockwren::v2format::writeAtLeastLimitsForTests(true);
        ::testing::InitGoogleTest(&argc, argv);
        failed = RUN_ALL_TESTS();
    }
#ifdef __SANITIZE_ADDRESS__
    // The application took with it the process's HTTP clients and the global pool's work, and Qt
    // ended their threads (each client's network thread, the pool's threads) without waiting for
    // those threads to leave: each frees its thread data on its way out, through a thread-specific
    // destructor that Qt's own clean-up at exit unregisters. A thread still leaving then keeps its
    // data for ever, and the check at exit found it leaked (QThreadData, 152 bytes, and its lists)
    // in about one run of a hundred on two loaded processors. The leaks are checked here, before
    // that clean-up: every such thread has freed its data or still holds it.
    __lsan_do_leak_check();
#endif
    return failed;
}
