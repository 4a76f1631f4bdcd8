#include "platform/runtime/worker.h"

#include <openssl/crypto.h>

namespace lockwren {

void releaseWorkerThreadState()
{
    // OpenSSL allocates the state again if the thread uses it later.
    OPENSSL_thread_stop();
}

} // namespace lockwren
