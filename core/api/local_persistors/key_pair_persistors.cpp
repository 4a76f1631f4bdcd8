#include "core/api/local_persistors/key_pair_persistors.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/api/local_persistors/file_naming.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lockwren {

ProDeviceKeyPairPersistor::ProDeviceKeyPairPersistor(LockWrenFiles files,
                                                     std::shared_ptr<SecretProtector> protector,
                                                     FileNameOf fileName)
    : files_(std::move(files)), protector_(std::move(protector)), fileName_(fileName)
{}

QCoro::Task<std::optional<Base64KeyPair>> ProDeviceKeyPairPersistor::get(int vaultIndex)
{
    auto guard = co_await mutex_.lock();
    const auto text = readWholeFile(co_await files_.getV6File(fileName_(vaultIndex)));
    if (!text) co_return std::nullopt;
    nlohmann::ordered_json json;
    try {
        json = nlohmann::ordered_json::parse(text->toStdString());
    } catch (const nlohmann::ordered_json::parse_error& error) {
        // The decoder's message quotes what it read, here a private key: give the position only.
        throw std::invalid_argument("Key pair file is not JSON (byte " + std::to_string(error.byte) + ")");
    }
    const auto stored = Base64KeyPair::fromJson(json);
    co_return Base64KeyPair(stored.publicKey(), co_await protector_->restore(stored.privateKey()));
}

QCoro::Task<void> ProDeviceKeyPairPersistor::set(int vaultIndex, Base64KeyPair keyPair)
{
    auto guard = co_await mutex_.lock();
    const QString path = co_await files_.getV6File(fileName_(vaultIndex));
    const Base64KeyPair stored(keyPair.publicKey(), co_await protector_->protect(keyPair.privateKey()));
    const std::string text = stored.toJson().dump();
    files_.save(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QCoro::Task<void> ProDeviceKeyPairPersistor::remove(int vaultIndex)
{
    auto guard = co_await mutex_.lock();
    removeFileIfExists(co_await files_.getV6File(fileName_(vaultIndex)));
}

ProDeviceAuthenticationKeyPairPersistor::ProDeviceAuthenticationKeyPairPersistor(
    LockWrenFiles files, std::shared_ptr<SecretProtector> protector)
    : ProDeviceKeyPairPersistor(std::move(files), std::move(protector),
                                &file_naming::deviceAuthenticationKeyPairFileName)
{}

ProDevicePasswordBackupKeyPairPersistor::ProDevicePasswordBackupKeyPairPersistor(
    LockWrenFiles files, std::shared_ptr<SecretProtector> protector)
    : ProDeviceKeyPairPersistor(std::move(files), std::move(protector),
                                &file_naming::devicePasswordBackupKeyPairFileName)
{}

} // namespace lockwren
