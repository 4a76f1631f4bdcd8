/*
 * Answers the WinHTTP calls from the state in standIn().winHttp, locking its mutex for each
 * access. The functions record arguments there, then succeed or fail as its switches say, so a
 * test can both steer a call and inspect it afterwards. Making a handle raises openHandles and
 * WinHttpCloseHandle lowers it. Handing out a text raises outstandingTexts and GlobalFree lowers
 * it, so a caller that releases all it took brings both counts back to where they were.
 */
#include "platform/windows_api/winhttp.h"

#include <cstring>

#include "platform/windows_api/windows_stand_in.h"

namespace lockwren::winapi {

namespace {

// The heap object behind an HINTERNET. WinHttpCloseHandle casts back to this type to delete it, so
// only pointers made by newHandle may go there.
struct Handle {
    int kind; // 0 session, 1 connection, 2 request
};

// A text as WinHTTP hands it out; the caller releases it with GlobalFree.
WCHAR* allocateText(const std::u16string& text, WinHttpStandIn& http)
{
    // One extra unit holds the terminator: a text of 3 units takes 4, and an empty text takes 1.
    auto* copy = new WCHAR[text.size() + 1];
    std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
    copy[text.size()] = 0;
    // The caller must already hold http.mutex; this function does not lock.
    ++http.outstandingTexts;
    return copy;
}

std::u16string textOf(const WCHAR* text)
{
    // Null must be caught first, since building a string from a null pointer is undefined. The
    // recorded value therefore does not tell null from empty.
    return text ? std::u16string(text) : std::u16string();
}

HINTERNET newHandle(WinHttpStandIn& http, int kind)
{
    ++http.openHandles;
    return new Handle{kind};
}

} // namespace

HINTERNET WinHttpOpen(const WCHAR* agent, DWORD accessType, const WCHAR*, const WCHAR*, DWORD)
{
    auto& http = standIn().winHttp;
    std::lock_guard lock(http.mutex);
    // Recorded before the failure switch is looked at, so a failed open still shows what was
    // asked.
    http.lastAgent = textOf(agent);
    http.lastAccessType = accessType;
    if (http.failOpen) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    return newHandle(http, 0);
}

HINTERNET WinHttpConnect(HINTERNET session, const WCHAR* serverName, INTERNET_PORT port, DWORD)
{
    auto& http = standIn().winHttp;
    std::lock_guard lock(http.mutex);
    http.lastHost = textOf(serverName);
    http.lastPort = port;
    if (!session || http.failConnect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return newHandle(http, 1);
}

HINTERNET WinHttpOpenRequest(HINTERNET connect, const WCHAR* verb, const WCHAR*, const WCHAR*, const WCHAR*,
                             const WCHAR**, DWORD)
{
    auto& http = standIn().winHttp;
    std::lock_guard lock(http.mutex);
    http.lastVerb = textOf(verb);
    if (!connect || http.failOpenRequest) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return newHandle(http, 2);
}

BOOL WinHttpGetProxyForUrl(HINTERNET session, const WCHAR* url, WINHTTP_AUTOPROXY_OPTIONS* options,
                           WINHTTP_PROXY_INFO* proxyInfo)
{
    auto& http = standIn().winHttp;
    std::lock_guard lock(http.mutex);
    // Checked before anything is recorded, so a refused call leaves the values of the previous one
    // in place.
    if (!session || !url || !options || !proxyInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    http.lastUrl = url;
    http.lastAutoProxyFlags = options->dwFlags;
    http.lastAutoDetectFlags = options->dwAutoDetectFlags;
    http.lastAutoLogon = options->fAutoLogonIfChallenged != FALSE_;
    // Only the two succeeding cases write to proxyInfo; on failure it keeps what the caller put
    // there.
    switch (http.discovery) {
    case WinHttpStandIn::Discovery::NoAutomaticConfiguration:
        SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
        return FALSE_;
    case WinHttpStandIn::Discovery::Direct:
        proxyInfo->dwAccessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
        proxyInfo->lpszProxy = nullptr;
        proxyInfo->lpszProxyBypass = nullptr;
        return TRUE_;
    case WinHttpStandIn::Discovery::Proxy:
        proxyInfo->dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
        proxyInfo->lpszProxy = allocateText(http.discoveredProxy, http);
        proxyInfo->lpszProxyBypass = nullptr;
        return TRUE_;
    }
    return FALSE_;
}

BOOL WinHttpSetOption(HINTERNET handle, DWORD option, void* buffer, DWORD)
{
    auto& http = standIn().winHttp;
    std::lock_guard lock(http.mutex);
    http.lastSetOption = option;
    if (!handle || !buffer || http.failSetOption) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    return TRUE_;
}

BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config)
{
    auto& http = standIn().winHttp;
    std::lock_guard lock(http.mutex);
    if (!config) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    if (http.failUserConfig) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE_;
    }
    *config = {};
    // The reset above overwrites old pointers without freeing them, so a reused config must have
    // its texts released first.
    config->fAutoDetect = TRUE_;
    if (http.manualProxy) config->lpszProxy = allocateText(*http.manualProxy, http);
    return TRUE_;
}

BOOL WinHttpCloseHandle(HINTERNET handle)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    auto& http = standIn().winHttp;
    std::lock_guard lock(http.mutex);
    --http.openHandles;
    delete static_cast<Handle*>(handle);
    return TRUE_;
}

void* GlobalFree(void* memory)
{
    if (!memory) return nullptr;
    auto& http = standIn().winHttp;
    std::lock_guard lock(http.mutex);
    --http.outstandingTexts;
    // The array form matches the new[] in allocateText.
    delete[] static_cast<WCHAR*>(memory);
    return nullptr;
}

} // namespace lockwren::winapi
