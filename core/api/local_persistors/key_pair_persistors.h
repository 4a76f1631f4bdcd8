#pragma once

#include "core/api/local_persistors/lockwren_files.h"
#include "core/api/local_persistors/secret_protector.h"
#include "core/cryptography/base64_key_pair.h"
#include "core/utils/json_value.h"
#include "platform/runtime/async_mutex.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace lockwren {

// One of a professional vault's device key pairs, kept as the pair's JSON form in one file per
// vault, its private half protected at rest. A file written by an earlier build with a plain
// "private" value still reads back as is, and is protected at its next write.
class ProDeviceKeyPairPersistor {
public:
    using FileNameOf = std::string (*)(int vaultIndex);

    ProDeviceKeyPairPersistor(LockWrenFiles files, std::shared_ptr<SecretProtector> protector,
                              FileNameOf fileName);

    // The plain pair, or nothing when the file is absent. A file that is not a JSON object with two
    // texts fails with the decoder's error.
    QCoro::Task<std::optional<Base64KeyPair>> get(int vaultIndex);
    // Writes the pair with its private half protected; when protection fails nothing is written.
    QCoro::Task<void> set(int vaultIndex, Base64KeyPair keyPair);
    // Deletes the file when it exists, under the same lock as the writes.
    QCoro::Task<void> remove(int vaultIndex);

    // A value kept beside the pair under `name` (never "public" or "private"), for what must live
    // exactly as long as the pair; null when the file or the value is absent. Holds no secret.
    QCoro::Task<Json> getBeside(int vaultIndex, std::string name);
    // Keeps `value` beside the stored pair, which stays as it is; nothing is written without a pair.
    QCoro::Task<void> setBeside(int vaultIndex, std::string name, Json value);

    AsyncMutex& mutex() { return mutex_; }

private:
    LockWrenFiles files_;
    std::shared_ptr<SecretProtector> protector_;
    FileNameOf fileName_;
    AsyncMutex mutex_;
};

// "v6-vault<i>.deviceAuthenticationKeyPair.txt": the device's signing pair.
class ProDeviceAuthenticationKeyPairPersistor final : public ProDeviceKeyPairPersistor {
public:
    ProDeviceAuthenticationKeyPairPersistor(LockWrenFiles files, std::shared_ptr<SecretProtector> protector);
};

// "v6-vault<i>.devicePasswordBackupKeyPair.txt": the device's pair for the master-password backup.
class ProDevicePasswordBackupKeyPairPersistor final : public ProDeviceKeyPairPersistor {
public:
    ProDevicePasswordBackupKeyPairPersistor(LockWrenFiles files, std::shared_ptr<SecretProtector> protector);
};

} // namespace lockwren
