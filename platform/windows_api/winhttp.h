/*
 * Declares the part of WinHTTP that proxy discovery needs, with its types, constants and
 * functions. A caller opens a session, asks WinHttpGetProxyForUrl or the current user's settings
 * for a proxy, and can set an option on a handle. Handles go back through WinHttpCloseHandle,
 * texts through GlobalFree.
 */
#pragma once

#include "platform/windows_api/win_types.h"

// WinHTTP's proxy discovery. The stand-in opens no connection and sends no request.
namespace lockwren::winapi {

using HINTERNET = void*;
using INTERNET_PORT = unsigned short;

inline constexpr DWORD WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
inline constexpr DWORD WINHTTP_ACCESS_TYPE_NAMED_PROXY = 3;
// The two discovery flags are separate bits and can be combined: 0x1 | 0x2 gives 0x3.
inline constexpr DWORD WINHTTP_AUTOPROXY_AUTO_DETECT = 0x00000001;
inline constexpr DWORD WINHTTP_AUTOPROXY_CONFIG_URL = 0x00000002;
inline constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DHCP = 0x00000001;
inline constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DNS_A = 0x00000002;
inline constexpr DWORD WINHTTP_OPTION_PROXY = 38;
inline constexpr DWORD ERROR_WINHTTP_AUTODETECTION_FAILED = 12180;

struct WINHTTP_AUTOPROXY_OPTIONS {
    DWORD dwFlags = 0;
    DWORD dwAutoDetectFlags = 0;
    const WCHAR* lpszAutoConfigUrl = nullptr;
    void* lpvReserved = nullptr;
    DWORD dwReserved = 0;
    BOOL fAutoLogonIfChallenged = FALSE_;
};

// Filled by WinHttpGetProxyForUrl when it succeeds. With WINHTTP_ACCESS_TYPE_NO_PROXY both texts
// are null.
struct WINHTTP_PROXY_INFO {
    DWORD dwAccessType = 0;
    WCHAR* lpszProxy = nullptr;       // released with GlobalFree
    WCHAR* lpszProxyBypass = nullptr; // released with GlobalFree
};

struct WINHTTP_CURRENT_USER_IE_PROXY_CONFIG {
    BOOL fAutoDetect = FALSE_;
    WCHAR* lpszAutoConfigUrl = nullptr; // released with GlobalFree
    WCHAR* lpszProxy = nullptr;         // released with GlobalFree
    WCHAR* lpszProxyBypass = nullptr;   // released with GlobalFree
};

// The three functions that make handles return null on failure, and each needs the handle of the
// step before: session, connection, request.
HINTERNET WinHttpOpen(const WCHAR* agent, DWORD accessType, const WCHAR* proxyName, const WCHAR* proxyBypass,
                      DWORD flags);
HINTERNET WinHttpConnect(HINTERNET session, const WCHAR* serverName, INTERNET_PORT port, DWORD reserved);
HINTERNET WinHttpOpenRequest(HINTERNET connect, const WCHAR* verb, const WCHAR* objectName,
                             const WCHAR* version, const WCHAR* referrer, const WCHAR** acceptTypes,
                             DWORD flags);
BOOL WinHttpGetProxyForUrl(HINTERNET session, const WCHAR* url, WINHTTP_AUTOPROXY_OPTIONS* options,
                           WINHTTP_PROXY_INFO* proxyInfo);
BOOL WinHttpSetOption(HINTERNET handle, DWORD option, void* buffer, DWORD bufferLength);
BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config);
BOOL WinHttpCloseHandle(HINTERNET handle);
// Accepts null and does nothing then; the result is null in either case.
void* GlobalFree(void* memory);

} // namespace lockwren::winapi
