/*
 * Keeps one device identifier in a file. A read returns the stored text if it passes the format
 * check; otherwise it makes a new identifier, saves it and returns that one.
 */
#include "core/api/local_persistors/device_uuid_persistor.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/api/local_persistors/file_naming.h"

#include <QUuid>

namespace lockwren {

bool DeviceUUIDPersistor::isValidDeviceId(std::string_view text)
{
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Offsets 8, 13, 18 and 23 are the dashes of 8-4-4-4-12; the version digit is not checked.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string DeviceUUIDPersistor::newDeviceId()
{
    // QUuid draws version-4 identifiers from the system's secure random source.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

QCoro::Task<std::string> DeviceUUIDPersistor::get()
{
    // Held from read to save, so two simultaneous first calls cannot create different identifiers.
    auto guard = co_await mutex_.lock();
    const QString path = co_await files_.getV6File(file_naming::deviceUuidFileName());
    if (const auto stored = readWholeFile(path)) {
        std::string text = stored->toStdString();
        // The match is exact: a trailing newline makes 37 characters and leads to a new
        // identifier.
        if (isValidDeviceId(text)) co_return text;
    }
    std::string id = newDeviceId();
    files_.save(path, QByteArrayView(id.data(), static_cast<qsizetype>(id.size())));
    co_return id;
}

} // namespace lockwren
