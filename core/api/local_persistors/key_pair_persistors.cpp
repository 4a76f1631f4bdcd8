#include "core/api/local_persistors/key_pair_persistors.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/api/local_persistors/file_naming.h"

#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace lockwren {

namespace {

// The file's JSON. Wipes `text` whatever happens.
Json parseStoredText(QByteArray& text)
{
    Json json;
    try {
        json = parseJson(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    } catch (const JsonReadError& error) {
        wipe(text.data(), static_cast<std::size_t>(text.size()));
        // The parser names the position only, never what it read (here a private key).
        throw std::invalid_argument(std::string("Key pair file is not JSON: ") + error.what());
    }
    wipe(text.data(), static_cast<std::size_t>(text.size()));
    return json;
}

// The pair as the file holds it, its private half possibly protected. Wipes `text` and the decoded
// JSON whatever happens.
Base64KeyPair readStoredPair(QByteArray& text)
{
    Json json = parseStoredText(text);
    try {
        auto pair = Base64KeyPair::fromJson(json);
        wipeJsonText(json);
        return pair;
    } catch (...) {
        wipeJsonText(json);
        throw;
    }
}

// The file's whole JSON object (its private half as stored). Wipes `text` whatever happens.
Json readStoredObject(QByteArray& text)
{
    Json json = parseStoredText(text);
    if (!json.is_object()) {
        wipeJsonText(json);
        throw std::invalid_argument("Key pair file is not a JSON object");
    }
    return json;
}

} // namespace

ProDeviceKeyPairPersistor::ProDeviceKeyPairPersistor(LockWrenFiles files,
                                                     std::shared_ptr<SecretProtector> protector,
                                                     FileNameOf fileName)
    : files_(std::move(files)), protector_(std::move(protector)), fileName_(fileName)
{}

QCoro::Task<std::optional<Base64KeyPair>> ProDeviceKeyPairPersistor::get(int vaultIndex)
{
    auto guard = co_await mutex_.lock();
    auto text = readWholeFile(co_await files_.getV6File(fileName_(vaultIndex)));
    if (!text) co_return std::nullopt;
    // The file may hold the private key in plain form (earlier builds): every ordinary copy of what
    // it holds is wiped once the pair has its guarded one.
    const auto stored = readStoredPair(*text);
    std::string storedPrivateKey(stored.privateKey());
    std::string privateKey = co_await protector_->restore(std::move(storedPrivateKey));
    co_return Base64KeyPair(stored.publicKey(), std::move(privateKey));
}

QCoro::Task<void> ProDeviceKeyPairPersistor::set(int vaultIndex, Base64KeyPair keyPair)
{
    auto guard = co_await mutex_.lock();
    const QString path = co_await files_.getV6File(fileName_(vaultIndex));
    // protect() wipes the plain copy it is given; what is written holds the protected form only.
    std::string plainPrivateKey(keyPair.privateKey());
    const Base64KeyPair stored(keyPair.publicKey(), co_await protector_->protect(std::move(plainPrivateKey)));
    const std::string text = stored.toJson().dump();
    files_.save(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QCoro::Task<void> ProDeviceKeyPairPersistor::remove(int vaultIndex)
{
    auto guard = co_await mutex_.lock();
    removeFileIfExists(co_await files_.getV6File(fileName_(vaultIndex)));
}

QCoro::Task<Json> ProDeviceKeyPairPersistor::getBeside(int vaultIndex, std::string name)
{
    auto guard = co_await mutex_.lock();
    auto text = readWholeFile(co_await files_.getV6File(fileName_(vaultIndex)));
    if (!text) co_return Json();
    Json stored = readStoredObject(*text);
    Json value;
    if (const auto found = stored.find(name); found != stored.end()) value = *found;
    wipeJsonText(stored);
    co_return value;
}

QCoro::Task<void> ProDeviceKeyPairPersistor::setBeside(int vaultIndex, std::string name, Json value)
{
    auto guard = co_await mutex_.lock();
    const QString path = co_await files_.getV6File(fileName_(vaultIndex));
    auto text = readWholeFile(path);
    if (!text) co_return;
    Json stored = readStoredObject(*text);
    stored[name] = std::move(value);
    std::string written = stored.dump();
    wipeJsonText(stored);
    files_.save(path, QByteArrayView(written.data(), static_cast<qsizetype>(written.size())));
    wipe(written.data(), written.size());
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
