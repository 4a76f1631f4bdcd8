/*
 * Answers personal server requests through one fallback handler, which first looks for a fault
 * queued for the path and otherwise asks the state object. A fault can replace the answer, delay
 * it, close the connection with or without the state seeing the request, or hold the request. Held
 * requests gather in a list until the test releases or drops them together.
 */
#include "tests/support/fake_personal_server.h"

namespace lockwren::testing {

// The factories fill only the fields their kind uses. The count stays at its default of 1, so a
// fault serves one request unless the test changes it before injecting.
FakeFault FakeFault::errorWord(std::string word, int status, std::string reason)
{
    FakeFault fault;
    fault.kind = Kind::errorWord;
    fault.word = std::move(word);
    fault.status = status;
    fault.reason = std::move(reason);
    return fault;
}

FakeFault FakeFault::withStatus(int status, std::string reason, std::string body)
{
    FakeFault fault;
    fault.kind = Kind::status;
    fault.status = status;
    fault.reason = std::move(reason);
    fault.body = std::move(body);
    return fault;
}

FakeFault FakeFault::drop()
{
    FakeFault fault;
    fault.kind = Kind::drop;
    return fault;
}

FakeFault FakeFault::delayed(std::chrono::milliseconds delay)
{
    FakeFault fault;
    fault.kind = Kind::delay;
    fault.delay = delay;
    return fault;
}

FakeFault FakeFault::held()
{
    FakeFault fault;
    fault.kind = Kind::hold;
    return fault;
}

FakeFault FakeFault::lostAnswer()
{
    FakeFault fault;
    fault.kind = Kind::lostAnswer;
    return fault;
}

// The handler keeps a pointer to this object, which must therefore stay at its address while the
// server may call it.
FakePersonalServer::FakePersonalServer()
{
    http_.setFallback([this](const RecordedRequest& request) { return answer(request); });
}

FakePersonalServer::FakePersonalServer(TestTlsIdentity tls) : http_(std::move(tls))
{
    http_.setFallback([this](const RecordedRequest& request) { return answer(request); });
}

std::string FakePersonalServer::origin() const
{
    return std::string(http_.isHttps() ? "https" : "http") + "://127.0.0.1:" + std::to_string(http_.port());
}

void FakePersonalServer::injectFault(std::string path, FakeFault fault)
{
    faults_[std::move(path)].push_back(std::move(fault));
}

ScriptedResponse FakePersonalServer::answer(const RecordedRequest& request)
{
    std::chrono::milliseconds delay{0};
    if (const auto it = faults_.find(request.path); it != faults_.end() && !it->second.empty()) {
        // A copy, since the next line may erase the queued original.
        const FakeFault fault = it->second.front();
        // With a count of 2, the first request lowers it to 1 and the second to 0, which removes
        // the fault and brings up the next. A count of -1 is never lowered, so faults queued
        // behind it wait until the queue is cleared.
        if (fault.times > 0 && --it->second.front().times == 0) it->second.erase(it->second.begin());
        ScriptedResponse response;
        switch (fault.kind) {
        case FakeFault::Kind::errorWord:
            return ScriptedResponse::json(nlohmann::ordered_json{{"error", fault.word}}.dump(), fault.status,
                                          fault.reason);
        case FakeFault::Kind::status:
            response.status = fault.status;
            response.reasonPhrase = fault.reason;
            response.body = fault.body;
            if (!fault.body.empty()) response.headers.emplace_back("Content-Type", "application/json");
            return response;
        case FakeFault::Kind::drop:
            response.closeWithoutAnswer = true;
            return response;
        case FakeFault::Kind::delay:
            // Leaves the switch for the normal path: the state handles the request now, and only
            // its answer is late.
            delay = fault.delay;
            break;
        case FakeFault::Kind::lostAnswer:
            stateAnswer(request, std::chrono::milliseconds(0));
            response.closeWithoutAnswer = true;
            return response;
        case FakeFault::Kind::hold:
            // The request is copied into the closure because it is answered after this call has
            // returned.
            response.deferred = [this, request](std::function<void(const ScriptedResponse&)> respond) {
                held_.push_back({request, std::move(respond)});
            };
            return response;
        }
    }
    return stateAnswer(request, delay);
}

int FakePersonalServer::requestCount(std::string_view path) const
{
    int count = 0;
    for (const auto& request : http_.requests())
        if (request.path == path) ++count;
    return count;
}

void FakePersonalServer::releaseHeld()
{
    // Empties the member before answering, so a request held meanwhile goes into a fresh list and
    // cannot disturb the loop. Released requests go straight to the state and meet no further
    // faults.
    auto held = std::exchange(held_, {});
    for (auto& entry : held)
        entry.respond(stateAnswer(entry.request, std::chrono::milliseconds(0)));
}

void FakePersonalServer::dropHeld()
{
    auto held = std::exchange(held_, {});
    ScriptedResponse closed;
    closed.closeWithoutAnswer = true;
    for (auto& entry : held)
        entry.respond(closed);
}

ScriptedResponse FakePersonalServer::stateAnswer(const RecordedRequest& request,
                                                 std::chrono::milliseconds delay)
{
    ScriptedResponse response = answerFromState(state_, request);
    response.delay = delay;
    return response;
}

ScriptedResponse answerFromState(FakePersonalServerState& state, const RecordedRequest& request)
{
    if (request.method != "POST") return {405, "Method Not Allowed"};
    // The state sees only the path and the body, so request headers and the query have no
    // influence on its reply.
    const auto reply = state.handle(request.path, request.body);
    ScriptedResponse response;
    response.status = reply.status;
    response.reasonPhrase = reply.reason;
    response.body = reply.body;
    if (!reply.body.empty()) response.headers.emplace_back("Content-Type", "application/json");
    return response;
}

} // namespace lockwren::testing
