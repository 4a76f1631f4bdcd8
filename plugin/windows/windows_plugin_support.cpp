/*
 * Implements the helpers the plugin's handlers share: typed readers for channel arguments, the
 * Windows 10 test, and conversions of texts and failures into channel form. The readers give the
 * default instead of raising when an argument is absent or of another kind.
 */
#include "plugin/windows/windows_plugin_support.h"

#include "platform/windows_api/system_info.h"

namespace lockwren::windows_plugin {

std::string GetStringArgument(std::string_view key, const EncodableValue& arguments,
                              const std::string& defaultValue)
{
    const auto* value = channel::findInMap(arguments, key);
    if (!value) return defaultValue;
    if (const auto* text = value->getIf<std::string>()) return *text;
    return defaultValue;
}

std::int32_t GetIntArgument(std::string_view key, const EncodableValue& arguments, std::int32_t defaultValue)
{
    const auto* value = channel::findInMap(arguments, key);
    if (!value) return defaultValue;
    if (const auto* number = value->getIf<std::int32_t>()) return *number;
    return defaultValue;
}

bool IsWindows10OrGreater()
{
    using namespace winapi;
    OSVERSIONINFOEXW wanted{};
    wanted.dwMajorVersion = 10;
    wanted.dwMinorVersion = 0;
    wanted.wServicePackMajor = 0;
    std::uint64_t mask = 0;
    // Each field named in the call below needs its own condition in the mask. The fields are
    // compared from the major version down, so 6.3 fails on 6 < 10.
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) !=
           FALSE_;
}

namespace {
std::string trimEnd(std::string text)
{
    // System messages often end with a line break: "Not found.\r\n" becomes "Not found.", and a
    // text of white space alone becomes empty.
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '\t'))
        text.pop_back();
    return text;
}
} // namespace

std::string failureMessage(const winapi::HResultError& error)
{
    return trimEnd(winapi::utf16ToUtf8(error.message()));
}
std::string failureMessage(const std::exception& error)
{
    return trimEnd(error.what());
}

EncodableValue textOrNull(const std::string& text)
{
    // A default-constructed EncodableValue is the codec's null.
    return text.empty() ? EncodableValue() : EncodableValue(text);
}

} // namespace lockwren::windows_plugin
