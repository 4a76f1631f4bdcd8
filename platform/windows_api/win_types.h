#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The Linux stand-in of the Windows APIs the native plugin calls: the same call names and
// argument shapes, backed by in-process state that tests script (see windows_stand_in.h).
// UTF-16 texts are std::u16string, as WCHAR strings are on Windows.
namespace lockwren::winapi {

using DWORD = std::uint32_t;
using BOOL = int;
using HRESULT = std::int32_t;
using WCHAR = char16_t;

inline constexpr BOOL TRUE_ = 1;
inline constexpr BOOL FALSE_ = 0;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_NO_SUCH_LOGON_SESSION = 1312;

inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
// "Element not found", the Windows Runtime form of ERROR_NOT_FOUND.
inline constexpr HRESULT HRESULT_ELEMENT_NOT_FOUND = static_cast<HRESULT>(0x80070490u);
inline constexpr HRESULT E_ILLEGAL_METHOD_CALL = static_cast<HRESULT>(0x8000000Eu);
inline constexpr HRESULT HRESULT_CANCELED = static_cast<HRESULT>(0x800704C7u);

// A failure of a Windows Runtime call: its code and its message.
class HResultError : public std::runtime_error {
public:
    HResultError(HRESULT code, const std::string& message) : std::runtime_error(message), code_(code) {}
    HRESULT code() const { return code_; }
    // The message as the platform gives it (UTF-16), trailing white space included.
    std::u16string message() const;

private:
    HRESULT code_;
};

// The error code of the last failed Win32 call on this thread.
DWORD GetLastError();
void SetLastError(DWORD code);

// Lossless conversions between the channel's UTF-8 and the platform's UTF-16.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
// Widening by the thread's ANSI code page (UTF-8 in this stand-in) and byte by byte.
std::u16string ansiToWide(std::string_view bytes);
std::u16string bytesToWide(std::string_view bytes);

} // namespace lockwren::winapi
