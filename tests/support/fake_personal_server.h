#pragma once

#include "tests/support/fake_personal_server_state.h"
#include "tests/support/loopback_http_server.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::testing {

// A fault that one route answers in place of its normal answer.
struct FakeFault {
    enum class Kind { errorWord, status, drop, delay, hold, lostAnswer };
    Kind kind = Kind::status;
    std::string word; // errorWord: answered as {"error": word}
    int status = 400; // errorWord and status
    std::string reason = "Bad Request";
    std::string body;                   // status: the body as it stands
    std::chrono::milliseconds delay{0}; // delay: the normal answer comes this late
    int times = 1;                      // how many requests it hits; -1: until cleared

    static FakeFault errorWord(std::string word, int status = 400, std::string reason = "Bad Request");
    static FakeFault withStatus(int status, std::string reason, std::string body = {});
    // The connection is closed without an answer; the request does not reach the state.
    static FakeFault drop();
    static FakeFault delayed(std::chrono::milliseconds delay);
    // The request waits, unanswered and not yet seen by the state, until the test releases it.
    static FakeFault held();
    // The request reaches the state (its changes stay), then the connection closes unanswered.
    static FakeFault lostAnswer();
};

// The state's answer to one request, as the server sends it (only POST is served).
ScriptedResponse answerFromState(FakePersonalServerState& state, const RecordedRequest& request);

// The personal server played on 127.0.0.1 over the loopback HTTP server: every POST goes through
// the injected faults of its route, then to the stateful rules of FakePersonalServerState. Several
// clients (devices) may talk to one instance.
class FakePersonalServer {
public:
    FakePersonalServer();
    // Speaking HTTPS with this identity (which the caller makes the client trust).
    explicit FakePersonalServer(TestTlsIdentity tls);

    // "http(s)://127.0.0.1:<port>", the origin to give the client.
    std::string origin() const;
    LoopbackHttpServer& http() { return http_; }

    FakePersonalServerState& state() { return state_; }

    // `path` as requested, e.g. "/api2/get-perso-vault-events"; faults of one route apply in order.
    void injectFault(std::string path, FakeFault fault);
    void clearFaults() { faults_.clear(); }

    // Every request received, in order, with its exact body bytes.
    const std::vector<RecordedRequest>& requests() const { return http_.requests(); }
    // How many times `path` was requested.
    int requestCount(std::string_view path) const;

    // Requests waiting under a hold fault.
    std::size_t heldCount() const { return held_.size(); }
    // The held requests reach the state and are answered, in the order they came.
    void releaseHeld();
    // The held requests' connections close without an answer; the state never sees them.
    void dropHeld();
    void clearRequests() { http_.clearRequests(); }

private:
    ScriptedResponse answer(const RecordedRequest& request);
    ScriptedResponse stateAnswer(const RecordedRequest& request, std::chrono::milliseconds delay);

    struct HeldRequest {
        RecordedRequest request;
        std::function<void(const ScriptedResponse&)> respond;
    };
    std::vector<HeldRequest> held_;

    LoopbackHttpServer http_;
    FakePersonalServerState state_;
    std::map<std::string, std::vector<FakeFault>, std::less<>> faults_;
};

} // namespace lockwren::testing
