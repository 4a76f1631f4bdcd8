#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/windows_api/async_operation.h"

// The Windows Runtime clipboard and thread-pool timers.
namespace lockwren::winapi {

struct StandardDataFormats {
    static std::u16string Text() { return u"Text"; }
};

class DataPackage {
public:
    void SetText(const std::u16string& text) { text_ = text; }
    const std::optional<std::u16string>& text() const { return text_; }

private:
    std::optional<std::u16string> text_;
};

struct ClipboardContentOptions {
    bool IsAllowedInHistory = true;
    bool IsRoamable = true;
};

// A snapshot of the clipboard's content.
class DataPackageView {
public:
    explicit DataPackageView(std::optional<std::u16string> text) : text_(std::move(text)) {}
    bool Contains(const std::u16string& format) const
    {
        return format == StandardDataFormats::Text() && text_;
    }
    AsyncOperation<std::u16string> GetTextAsync() const;

private:
    std::optional<std::u16string> text_;
};

struct Clipboard {
    static bool SetContentWithOptions(const DataPackage& content, const ClipboardContentOptions& options);
    // Throws HResultError when the clipboard cannot be read.
    static DataPackageView GetContent();
    static void Clear();
};

// A duration in units of 100 ns.
struct TimeSpan {
    std::int64_t ticks = 0;
};

struct ThreadPoolTimer {
    // Runs `handler` once on a thread-pool thread after `delay`; the timer cannot be cancelled.
    static void CreateTimer(std::function<void()> handler, TimeSpan delay);
};

} // namespace lockwren::winapi
