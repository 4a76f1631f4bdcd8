/*
 * Converts text between UTF-8 and UTF-16 through QString, and keeps the last error code that the
 * Win32-style calls report.
 */
#include "platform/windows_api/win_types.h"

#include <QString>

namespace lockwren::winapi {

namespace {
// One value per thread, so a failing call on one thread cannot overwrite the code another thread
// is about to read.
thread_local DWORD lastError = ERROR_SUCCESS;
} // namespace

std::u16string HResultError::message() const
{
    return utf8ToUtf16(what());
}

DWORD GetLastError()
{
    return lastError;
}
void SetLastError(DWORD code)
{
    lastError = code;
}

std::u16string utf8ToUtf16(std::string_view utf8)
{
    const auto text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

std::string utf16ToUtf8(std::u16string_view utf16)
{
    const auto text =
        QString(reinterpret_cast<const QChar*>(utf16.data()), static_cast<qsizetype>(utf16.size()));
    return text.toUtf8().toStdString();
}

std::u16string ansiToWide(std::string_view bytes)
{
    return utf8ToUtf16(bytes);
}

std::u16string bytesToWide(std::string_view bytes)
{
    std::u16string wide;
    wide.reserve(bytes.size());
    // The step through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9
    // where char is signed.
    for (const char c : bytes)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return wide;
}

} // namespace lockwren::winapi
