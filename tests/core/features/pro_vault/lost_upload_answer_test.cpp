#include "core/features/pro_vault/lost_upload_answer.h"

#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/http_transport_error.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace lockwren {
namespace {

struct LostAnswerCase {
    const char* name;
    std::exception_ptr failure;
    bool mayHaveBeenStored;
};

TEST(UploadMayHaveBeenStored, OnlyAnAnswerLostOrUnreadableLeavesItOpen)
{
    using Kind = HttpTransportError::Kind;
    const LostAnswerCase cases[] = {
        {"connection reset", std::make_exception_ptr(HttpTransportError(Kind::socket, "reset")), true},
        {"reply not HTTP", std::make_exception_ptr(HttpTransportError(Kind::protocol, "garbage")), true},
        {"body not UTF-8", std::make_exception_ptr(HttpTransportError(Kind::malformedBody, "bytes")), true},
        {"body past the cap", std::make_exception_ptr(HttpTransportError(Kind::tooLarge, "cut")), true},
        {"proxy's 502 page", std::make_exception_ptr(ServerBigProblemException("502 - Bad Gateway")), true},
        {"time-out answer", std::make_exception_ptr(TimeOutAPIException()), true},
        {"reply not JSON", std::make_exception_ptr(ProApiReplyError("reply is not JSON")), true},
        {"handshake refused", std::make_exception_ptr(HttpTransportError(Kind::tls, "certificate")), false},
        {"outdated", std::make_exception_ptr(OutdatedDataException()), false},
        {"refusal", std::make_exception_ptr(OtherAPIException(ExceptionError::text("403: Forbidden"))),
         false},
        {"revoked device", std::make_exception_ptr(ProDeviceRevokedException()), false},
        {"address refused", std::make_exception_ptr(std::invalid_argument("not https")), false},
        {"no failure", nullptr, false},
    };
    for (const LostAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uploadMayHaveBeenStored(c.failure), c.mayHaveBeenStored);
    }
}

} // namespace
} // namespace lockwren
