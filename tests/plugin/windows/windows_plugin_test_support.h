#pragma once

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/channel/method_result.h"
#include "platform/channel/standard_method_codec.h"
#include "platform/windows_api/windows_stand_in.h"
#include "tests/support/event_loop.h"

namespace lockwren::testing {

// Records the one answer a handler gives, with the thread it came from.
class RecordedAnswer {
public:
    // The callback holds the shared state, not this object, so a handler may answer after the
    // RecordedAnswer is gone. A second answer raises the count and replaces the reply.
    std::unique_ptr<channel::MethodResult> result()
    {
        auto shared = state_;
        return std::make_unique<channel::MethodResult>([shared](channel::ByteMessage bytes) {
            std::lock_guard lock(shared->mutex);
            ++shared->count;
            shared->reply = channel::StandardMethodCodec::decodeReply(bytes);
            shared->thread = QThread::currentThread();
        });
    }

    bool answered() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->count > 0;
    }
    int count() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->count;
    }
    // Drives the event loop until the answer came.
    bool waitForAnswer(int timeoutMs = 5000) const
    {
        return processEventsUntil([this] { return answered(); }, timeoutMs);
    }
    QThread* thread() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->thread;
    }
    // Call it only once answered() is true; before that the optional is empty and must not be
    // dereferenced.
    channel::MethodReply reply() const
    {
        std::lock_guard lock(state_->mutex);
        return *state_->reply;
    }
    // The success value; fails the test for another kind of answer.
    channel::EncodableValue value() const
    {
        const auto answer = reply();
        const auto* success = std::get_if<channel::SuccessReply>(&answer);
        EXPECT_NE(success, nullptr) << "not a success reply";
        // EXPECT_NE records the failure but does not stop the test, so a default value is returned
        // instead of following a null pointer.
        return success ? success->result : channel::EncodableValue();
    }

private:
    struct State {
        mutable std::mutex mutex;
        int count = 0;
        std::optional<channel::MethodReply> reply;
        QThread* thread = nullptr;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// An entry written as {"error", {}} gets a default-constructed value, which is how tests spell
// null.
inline channel::EncodableValue
map(std::initializer_list<std::pair<const char*, channel::EncodableValue>> entries)
{
    channel::EncodableMap result;
    for (const auto& [key, value] : entries)
        result.emplace(channel::EncodableValue(key), value);
    return result;
}

inline const channel::EncodableValue* entry(const channel::EncodableValue& value, std::string_view key)
{
    return channel::findInMap(value, key);
}

// A missing key and a value of another kind both give "<no text>", so a comparison fails readably
// instead of crashing.
inline std::string textAt(const channel::EncodableValue& value, std::string_view key)
{
    const auto* found = entry(value, key);
    if (!found || !found->getIf<std::string>()) return "<no text>";
    return *found->getIf<std::string>();
}

// A fresh Windows 10 machine before each test, with an in-memory clipboard.
class WindowsStandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winapi::standIn().reset();
        clipboard = std::make_shared<winapi::InMemoryClipboard>();
        winapi::standIn().setClipboard(clipboard);
    }
    void TearDown() override { winapi::standIn().reset(); }

    winapi::WindowsStandIn& windows() { return winapi::standIn(); }
    // Both numbers change under one lock, so a reader holding the mutex can't see a mix of old and
    // new version.
    void setVersion(winapi::DWORD major, winapi::DWORD minor = 0)
    {
        std::lock_guard lock(windows().system.mutex);
        windows().system.majorVersion = major;
        windows().system.minorVersion = minor;
    }

    std::shared_ptr<winapi::InMemoryClipboard> clipboard;
};

} // namespace lockwren::testing
