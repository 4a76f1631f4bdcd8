#pragma once

// Whether an upload whose request failed may still be on the server.

#include <exception>

namespace lockwren {

// True when the upload that failed with `failure` may have been stored all the same: its answer
// never came or could not be read (a dropped connection, the deadline, a proxy's error page or a
// server error, a reply that is not the server's). An answer the client read (outdated, a revoked
// device, a refusal with its status) means nothing was stored, and so does a failure before the
// request left (a refused handshake, an address that is not the server's). False for no failure.
bool uploadMayHaveBeenStored(std::exception_ptr failure) noexcept;

} // namespace lockwren
