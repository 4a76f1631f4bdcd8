/*
 * Sorts a failure by its exception type, rethrowing it so that the catch clauses can tell the
 * kinds apart.
 */
#include "core/features/pro_vault/lost_upload_answer.h"

#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/http_transport_error.h"

namespace lockwren {

bool uploadMayHaveBeenStored(std::exception_ptr failure) noexcept
{
    // Rethrowing a null pointer is undefined, so it is answered first.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const HttpTransportError& error) {
        // The handshake fails before a byte of the request is sent.
        return error.kind() != HttpTransportError::Kind::tls;
    } catch (const ServerBigProblemException&) {
        return true;
    } catch (const TimeOutAPIException&) {
        return true;
    } catch (const ProApiReplyError&) {
        return true;
    } catch (...) {
        // Also keeps other exceptions from leaving this noexcept function, which would end the
        // program.
        return false;
    }
}

} // namespace lockwren
