#include <cstdint>
#include <mutex>

#include "platform/windows_api/clipboard.h"
#include "plugin/windows/windows_plugin_support.h"

// Sensitive copies: kept out of the clipboard history and roaming, and wiped after their time to
// live when the clipboard still holds them.
namespace lockwren::windows_plugin {

using namespace winapi;

namespace {

std::mutex gClipboardMutex;
// The text of the latest copy that asked for clearing; empty when no clearing is pending.
std::string gClipboardText;
// Which copy that text belongs to: a timer clears only for its own copy, so that an earlier
// copy's timer never wipes a newer copy before the newer one's time to live has run out.
std::uint64_t gClipboardCopy = 0;

void ClearClipboardIfUnchanged(std::uint64_t copy)
{
    std::string remembered;
    {
        std::lock_guard lock(gClipboardMutex);
        if (copy != gClipboardCopy) return; // a newer copy is left to its own timer
        remembered = gClipboardText;
    }
    try {
        const auto view = Clipboard::GetContent();
        if (view.Contains(StandardDataFormats::Text())) {
            const auto current = view.GetTextAsync().get();
            if (current == utf8ToUtf16(remembered)) Clipboard::Clear();
        }
    } catch (...) {
        // The clipboard is left as it is and the text stays remembered.
        return;
    }
    std::lock_guard lock(gClipboardMutex);
    if (copy == gClipboardCopy) gClipboardText.clear();
}

// A copy that is never cleared: an earlier copy's pending clearing no longer applies, even to the
// same text.
void KeepClipboard()
{
    std::lock_guard lock(gClipboardMutex);
    gClipboardText.clear();
    ++gClipboardCopy;
}

void ClearClipboardAfter(std::string text, std::int32_t seconds)
{
    std::uint64_t copy = 0;
    {
        std::lock_guard lock(gClipboardMutex);
        gClipboardText = std::move(text);
        copy = ++gClipboardCopy;
    }
    ThreadPoolTimer::CreateTimer([copy] { ClearClipboardIfUnchanged(copy); },
                                 TimeSpan{static_cast<std::int64_t>(seconds) * 10'000'000});
}

} // namespace

void CopySensitiveDataToClipboard(const EncodableValue& arguments, Result result)
{
    const auto text = GetStringArgument("textToCopy", arguments);
    const auto seconds = GetIntArgument("secondsToLive", arguments, 30);
    bool ok = false;
    try {
        DataPackage package;
        package.SetText(utf8ToUtf16(text));
        ClipboardContentOptions options;
        options.IsAllowedInHistory = false;
        options.IsRoamable = false;
        ok = Clipboard::SetContentWithOptions(package, options);
    } catch (...) {
        ok = false;
    }
    result->success(ok);
    if (!ok) return;
    if (seconds > 0)
        ClearClipboardAfter(text, seconds);
    else
        KeepClipboard();
}

} // namespace lockwren::windows_plugin
