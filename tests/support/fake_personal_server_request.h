/*
 * Gives handlers typed access to the request body and short ways to answer. The typed readers go
 * through member, and a field that is absent or of the wrong type ends the handler by a throw from
 * refuse, so handlers need no checks of their own for it.
 */
#pragma once

#include "tests/support/fake_personal_server_state.h"

#include <string>
#include <string_view>

// The request reader of the fake personal server's handlers (private to its sources).
namespace lockwren::testing {

// A refusal raised inside a handler; `handle` turns it into {"error": word} with the status.
struct FakeRefusal {
    int status;
    std::string reason;
    std::string word;
};

[[noreturn]] inline void refuse(std::string word, int status = 400, std::string reason = "Bad Request")
{
    throw FakeRefusal{status, std::move(reason), std::move(word)};
}

struct FakePersonalServerState::Request {
    // A view into the path given to handle, so it must not be kept beyond that call.
    std::string_view operation;
    Json body;

    const Json& member(std::string_view key) const
    {
        const auto it = body.find(key);
        if (it == body.end()) refuse("bad_request");
        return *it;
    }
    std::string text(std::string_view key) const
    {
        const auto& value = member(key);
        if (!value.is_string()) refuse("bad_request");
        return value.get<std::string>();
    }
    std::int64_t integer(std::string_view key) const
    {
        // A number written with a fraction, such as 3.0, is refused as well.
        const auto& value = member(key);
        if (!value.is_number_integer()) refuse("bad_request");
        return value.get<std::int64_t>();
    }
    std::int64_t device(std::string_view key = "deviceIndex") const { return integer(key); }
    const Json& array(std::string_view key) const
    {
        const auto& value = member(key);
        if (!value.is_array()) refuse("bad_request");
        return value;
    }
    std::string appVersion() const { return text("appVersion"); }
};

// Device 3 of vault "vault7" becomes "vault7#3"; getDeviceSyncStatuses takes the index back from
// behind the last '#'.
inline std::string deviceKey(const std::string& vaultId, std::int64_t deviceIndex)
{
    return vaultId + "#" + std::to_string(deviceIndex);
}

inline FakeReply jsonReply(const nlohmann::ordered_json& body, int status = 200, std::string reason = "OK")
{
    return {status, std::move(reason), body.dump()};
}

inline FakeReply emptyReply(int status = 200, std::string reason = "OK")
{
    return {status, std::move(reason), {}};
}

} // namespace lockwren::testing
