/*
 * Answers three plugin calls about the machine: the device family, the system name with its full
 * version, and the proxy that applies to the configured server origin. Two handlers answer before
 * they return, while the version query answers from the completion callback of an asynchronous
 * operation. The first two report failures through the error channel of the result; the proxy
 * query sends a map with a success flag and the proxy text.
 */
#include <QUrl>

#include "core/build_settings.h"
#include "platform/windows_api/system_info.h"
#include "platform/windows_api/winhttp.h"
#include "plugin/windows/windows_plugin_support.h"

// Device type, operating-system version and the system proxy for the personal server.
namespace lockwren::windows_plugin {

using namespace winapi;

namespace {

// Eight hex digits follow the 0x, so 0x80070490 fills ten characters and a terminator of the 16.
std::string errorCode(const HResultError& error)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(error.code()));
    return text;
}

// A view cannot be built from a null pointer, so an absent string becomes an empty one.
std::string WideToUtf8(const WCHAR* text)
{
    return text ? utf16ToUtf8(std::u16string_view(text)) : std::string();
}

} // namespace

void GetDeviceType(Result result)
{
    try {
        result->success(utf16ToUtf8(AnalyticsInfo::VersionInfo().DeviceFamily()));
    } catch (const HResultError& e) {
        result->error(errorCode(e), failureMessage(e));
    } catch (const std::exception& e) {
        result->error("native_failure", failureMessage(e));
    }
}

void GetDeviceOSVersionAsync(Result owned)
{
    // Both the completion callback and the catch blocks below may have to answer, so the single
    // owner becomes a shared one that the callback keeps alive.
    std::shared_ptr<MethodResult> result(std::move(owned));
    try {
        EasClientDeviceInformation device;
        auto operation = AnalyticsInfo::GetSystemPropertiesAsync({u"OSVersionFull"});
        // The system name is captured by value, because device may be gone when the callback runs.
        operation.Completed([result, system = device.OperatingSystem()](const auto& completed, AsyncStatus) {
            // The callback needs its own guard: the outer try does not cover it once this function
            // has returned.
            try {
                const auto properties = completed.GetResults();
                const auto found = properties.find(u"OSVersionFull");
                if (found == properties.end())
                    throw HResultError(HRESULT_ELEMENT_NOT_FOUND, "Element not found.");
                result->success(utf16ToUtf8(system + u" " + found->second));
            } catch (const HResultError& e) {
                result->error(errorCode(e), failureMessage(e));
            } catch (const std::exception& e) {
                result->error("native_failure", failureMessage(e));
            }
        });
    } catch (const HResultError& e) {
        result->error(errorCode(e), failureMessage(e));
    } catch (const std::exception& e) {
        result->error("native_failure", failureMessage(e));
    }
}

void GetSystemProxyConfig(Result result)
{
    bool success = false;
    std::string proxyConfig;
    const QString origin = QString::fromUtf8(build::kPersonalServerOrigin);
    const auto host = utf8ToUtf16(QUrl(origin).host().toStdString());
    const auto url = utf8ToUtf16((origin + QStringLiteral("/")).toStdString());

    HINTERNET session =
        WinHttpOpen(u"LockWren AutoProxy/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    // Nothing is sent by these calls; the request handle only serves to take the proxy option
    // below.
    if (session) connection = WinHttpConnect(session, host.c_str(), 80, 0);
    if (connection) request = WinHttpOpenRequest(connection, u"GET", u"", u"HTTP/1.1", nullptr, nullptr, 0);
    if (request) {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        options.lpszAutoConfigUrl = nullptr;
        options.fAutoLogonIfChallenged = TRUE_;
        WINHTTP_PROXY_INFO info{};
        if (!WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
            // Nothing found automatically counts as no proxy.
            success = true;
        } else {
            if (info.lpszProxy) proxyConfig = WideToUtf8(info.lpszProxy);
            success = WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info)) != FALSE_;
        }
        // The caller has to free the strings WinHTTP returns, and proxyConfig already holds its
        // own copy. After a failed lookup both are null, which GlobalFree accepts.
        GlobalFree(info.lpszProxy);
        GlobalFree(info.lpszProxyBypass);
    }
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);

    // The user's own settings are asked only when a handle could not be opened or the option was
    // refused; a failed detection has already set success.
    if (!success) {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
        if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
            if (user.lpszProxy) {
                proxyConfig = WideToUtf8(user.lpszProxy);
                success = true;
            }
            GlobalFree(user.lpszAutoConfigUrl);
            GlobalFree(user.lpszProxy);
            GlobalFree(user.lpszProxyBypass);
        }
    }
    result->success(EncodableMap{{"success", success}, {"proxyConfig", proxyConfig}});
}

} // namespace lockwren::windows_plugin
