#pragma once

#include "core/api/local_persistors/lockwren_files.h"
#include "platform/runtime/async_mutex.h"

#include <QCoro/QCoroTask>

#include <string>
#include <string_view>

namespace lockwren {

// The device identifier "v6-uuid": a random version-4 UUID, 36 lower-case characters, made at the
// first read after installation and the same ever after.
class DeviceUUIDPersistor {
public:
    explicit DeviceUUIDPersistor(LockWrenFiles files) : files_(std::move(files)) {}

    // The stored identifier; a missing file, or one that does not hold an identifier (a torn
    // write of an earlier build), gets a new identifier written crash-safely.
    QCoro::Task<std::string> get();

    // Whether a text is a UUID in its canonical lower-case form (8-4-4-4-12 hexadecimal digits).
    static bool isValidDeviceId(std::string_view text);
    static std::string newDeviceId();

private:
    LockWrenFiles files_;
    AsyncMutex mutex_;
};

} // namespace lockwren
