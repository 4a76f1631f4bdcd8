/*
 * Opens a professional vault in the previous version's format: reads its keys from the keychain,
 * authenticates to its server and recovers a password through the backup key. The keys and the API
 * client are filled in by initVaultForDeviceAndDataMigration, which has to succeed before any call
 * that reaches the server. The usual path is then to fetch the challenges, obtain the password
 * (possibly by biometry) and hand both to tryAuthenticationWithMasterPassword. Password reset
 * needs no password, but it does need the backup key.
 */
#include "core/migrations/from_v5_to_v6/pro_vault_v5.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"

#include <stdexcept>
#include <utility>

namespace lockwren {

namespace {

constexpr const char* kDeviceKeyMissing = "La clé privée d'authentification n'a pas pu être récupérée.";
constexpr const char* kBackupKeyMissing = "La clé privée de backup n'a pas pu être récupérée.";

// The length comes from size(), so the bytes need no terminator and embedded zeros are kept.
std::string textOf(const SecretBytes& secret)
{
    return std::string(reinterpret_cast<const char*>(secret.data()), secret.size());
}

} // namespace

ProVaultV5::ProVaultV5(ProVaultPublicDescriptionV5 description, LockWrenFiles files,
                       ProVaultV5Services services)
    : description_(std::move(description)), files_(std::move(files)), services_(std::move(services))
{
    services_.keychain = withPlatformKeychain(std::move(services_.keychain));
}

// Rebuilds a previous-version description from a current one, so a vault already described in the
// new format can still be opened with the old keys. The current index becomes the id, and
// therefore the prefix of every keychain item and file name looked up later. The returned vault is
// not initialised yet.
std::unique_ptr<ProVaultV5> ProVaultV5::fromDTOV6(const ProVaultPublicDescription& description,
                                                  LockWrenFiles files, ProVaultV5Services services)
{
    ProVaultPublicDescriptionV5 v5;
    v5.id = description.index();
    v5.deviceId = description.deviceId();
    v5.email = description.email();
    v5.serverUrl = description.serverUrl();
    v5.displayName = description.config().bankName();
    v5.isSetupV2 = true;
    v5.deviceName = description.deviceMetadata().deviceName();
    v5.osVersion = description.deviceMetadata().osVersion();
    v5.appVersion = description.deviceMetadata().appVersion();
    return std::make_unique<ProVaultV5>(std::move(v5), std::move(files), std::move(services));
}

ProVaultApiV5& ProVaultV5::api() const
{
    if (!api_) throw std::logic_error("the previous-version vault is not initialised");
    return *api_;
}

// Keychain items and vault files share this naming: id 7 with "PASSWORD" gives "user7.PASSWORD".
// Changing the format would make existing entries unreachable.
std::string ProVaultV5::itemName(std::string_view suffix) const
{
    return "user" + std::to_string(description_.id) + "." + std::string(suffix);
}

std::string ProVaultV5::deviceKeyText() const
{
    if (!deviceKey_) throw std::logic_error("the previous-version vault is not initialised");
    return textOf(*deviceKey_);
}

// Unlike the device key, this one may be absent after a successful initialisation, so its absence
// is reported as an UnhandledException and not as a logic error.
std::string ProVaultV5::backupKeyText() const
{
    if (!passwordBackupKey_) throw UnhandledException(kBackupKeyMissing);
    return textOf(*passwordBackupKey_);
}

// Both keychain reads finish before any member changes, so a failed read leaves the vault as it
// was. The client is built locally and stored last: after a failed first initialisation, api()
// keeps throwing.
QCoro::Task<void> ProVaultV5::initVaultForDeviceAndDataMigration()
{
    auto client =
        std::make_unique<ProVaultApiV5>(description_.serverUrl, description_.email, description_.deviceId);
    auto readDevice = services_.keychain.getItem(itemName("devicePrivateKey"));
    KeychainGetResult device = co_await std::move(readDevice);
    // Without the device key nothing can be signed: a success without a value fails the same way.
    if (!device.success || !device.itemValue) throw UnhandledException(kDeviceKeyMissing);
    // Placed before the second read so that the plain key text is wiped on every way out,
    // including a failure to read the backup key.
    WipedAtScopeEnd wipeDevice(*device.itemValue);
    auto readBackup = services_.keychain.getItem(itemName("passwordBackupPrivateKey"));
    KeychainGetResult backup = co_await std::move(readBackup);
    // Only a failed read stops here. A successful read without a value is accepted, and the vault
    // then works without password reset.
    if (!backup.success) throw UnhandledException(kBackupKeyMissing);
    deviceKey_ = SecretBytes::copyOf(std::string_view(*device.itemValue));
    if (backup.itemValue) {
        WipedAtScopeEnd wipeBackup(*backup.itemValue);
        passwordBackupKey_ = SecretBytes::copyOf(std::string_view(*backup.itemValue));
    } else {
        // Drops a key kept from an earlier initialisation, so that it cannot outlive its keychain
        // item.
        passwordBackupKey_.reset();
    }
    api_ = std::move(client);
}

// Asks for the challenges again each time the server announces a new e-mail address, up to
// kMaxAddressMoves times. An empty result is passed on as it is: the server does not know the
// user. A revoked device ends in ProDeviceRevokedException whether or not the local vault was
// removed.
QCoro::Task<std::optional<AuthenticationChallenges>>
ProVaultV5::getProVaultChallengesV5(RevokedVaultRemoval removal)
{
    ProVaultApiV5& client = api();
    for (int moves = 0;; ++moves) {
        // co_await is not allowed in a handler: each failure is noted there and handled after.
        std::optional<std::string> newAddress;
        try {
            auto asking = client.getV5OrV6AuthenticationChallenges();
            auto challenges = co_await std::move(asking);
            co_return challenges;
        } catch (const ProDeviceRevokedException&) {
        } catch (const NewEmailAddressException& moved) {
            // Keeps two addresses that point at each other from looping forever. With a limit of
            // 2, the moves seen at counts 0 and 1 are followed and the third is rethrown.
            if (moves >= kMaxAddressMoves) throw;
            newAddress = moved.newEmailAddress();
        }
        // Success has already returned and other exceptions have left the function, so an empty
        // newAddress here means the device was revoked.
        if (newAddress) {
            description_.email = *newAddress;
            // The client keeps its own copy of the address, so it must be updated as well before
            // the next round, or the request would carry the old one.
            client.setUserEmail(*newAddress);
            if (services_.vaultListV5) {
                auto recording = services_.vaultListV5->updateEmail(description_.id, *newAddress);
                co_await std::move(recording);
            }
            continue;
        }
        // Revoked: the vault is of no more use here, but its files go only with the user's consent.
        bool remove = false;
        // Removal needs the caller's permission, a way to ask the user and a list to delete from.
        // If one is missing, nothing is deleted and only the exception is raised.
        if (removal == RevokedVaultRemoval::askedHere && services_.confirmLocalRemoval &&
            services_.vaultListV5) {
            auto asking = services_.confirmLocalRemoval();
            remove = co_await std::move(asking);
        }
        if (remove) {
            auto removing = services_.vaultListV5->deleteVaultV5(description_.id);
            co_await std::move(removing);
        }
        throw ProDeviceRevokedException();
    }
}

// Returns the password stored behind biometry. The marker file is read first, so the user is not
// prompted when biometry was never enabled; a marker that cannot be read counts as not enabled.
QCoro::Task<std::string> ProVaultV5::authenticateWithBiometryV5(std::string prompt, std::string cancelText)
{
    bool used = false;
    try {
        auto reading = getFileContentV5(files_, itemName("BIOMETRICS"));
        used = co_await std::move(reading) == "true";
    } catch (const LockWrenCoreException&) {
        used = false;
    }
    if (!used) throw BiometryNotUsedException();
    // Set before the prompt, so it stays true even when the user cancels or the read fails: it
    // records the setting, not the outcome.
    biometryEnabledInV5_ = true;
    auto asking =
        services_.keychain.getBiometricItem(itemName("PASSWORD"), std::move(prompt), std::move(cancelText));
    BiometryGetResult answer = co_await std::move(asking);
    if (answer.status != BiometryGetStatus::ok) std::rethrow_exception(biometricReadFailure(answer).failure);
    // An ok status without a value is treated as a failed authentication, so the caller never
    // receives an empty optional's content.
    if (!answer.itemValue) throw BiometricFailedAuthException();
    co_return std::move(*answer.itemValue);
}

// Picks the derivation from the kind of challenge: current data uses the V2 cryptography with the
// costs and algorithm named in the challenge, previous data the V1 one, which takes only the
// challenge and the salt. A challenge for the device alone is a caller error.
QCoro::Task<std::string> ProVaultV5::passwordChallengeResponse(AuthenticationChallenges challenges,
                                                               std::string password)
{
    if (std::holds_alternative<DeviceChallenge>(challenges))
        throw std::logic_error("a device challenge has no password challenge to answer");
    if (auto* current = std::get_if<DeviceAndPasswordChallenge>(&challenges)) {
        // "NONE" stands in place of a real challenge, so it must be caught before it is hashed
        // like one.
        if (current->passwordChallenge == "NONE") throw V4DataException();
        auto hashing = LockWrenCryptographyV2::computePasswordChallengeResponse(
            std::move(password), current->passwordChallenge, current->passwordDerivationSalt,
            current->cpuCost, current->dataFormat, current->derivationAlgorithm, current->memoryCost,
            services_.challengeCostBounds);
        auto response = co_await std::move(hashing);
        co_return response;
    }
    auto& previous = std::get<DeviceAndPasswordChallengeV5>(challenges);
    auto hashing = LockWrenCryptographyV1::computePasswordChallengeResponse(
        std::move(password), previous.passwordChallenge, previous.passwordDerivationSalt);
    auto response = co_await std::move(hashing);
    co_return response;
}

QCoro::Task<void> ProVaultV5::tryAuthenticationWithMasterPassword(AuthenticationChallenges challenges,
                                                                  std::string password)
{
    ProVaultApiV5& client = api();
    // Copied out before the variant is moved into the next call; every alternative carries this
    // field.
    std::string deviceChallenge = std::visit([](const auto& c) { return c.deviceChallenge; }, challenges);
    auto answering = passwordChallengeResponse(std::move(challenges), std::move(password));
    std::string passwordResponse = co_await std::move(answering);
    // authenticate receives its own copy, so this one stays intact during the request and is wiped
    // afterwards, even if signing or sending throws.
    WipedAtScopeEnd wipeResponse(passwordResponse);
    // The device signs with its previous-version key even when the server holds current data.
    auto signing = LockWrenRSA::signChallengeV1(std::move(deviceChallenge), deviceKeyText());
    std::string deviceResponse = co_await std::move(signing);
    auto sending = client.authenticate(passwordResponse, std::move(deviceResponse));
    co_await std::move(sending);
}

// Exchanges the reset token for the password backup held by the server, then decrypts it with the
// backup private key. That key is fetched first, so a vault without one fails before the token is
// sent.
QCoro::Task<std::string> ProVaultV5::verifyResetTokenV5(std::string resetToken)
{
    const std::string backupKey = backupKeyText();
    auto fetching = api().getPasswordBackupFromServer(std::move(resetToken), deviceKeyText(), std::nullopt);
    std::string sealed = co_await std::move(fetching);
    auto opening = LockWrenRSA::rsaDecryptOrThrow(std::move(sealed), backupKey);
    auto password = co_await std::move(opening);
    co_return password;
}

QCoro::Task<PasswordResetRequestStatus> ProVaultV5::requestPasswordReset()
{
    // Called only for its exception: without the backup key, verifyResetTokenV5 could not decrypt
    // the backup, so no reset is requested.
    backupKeyText();
    auto asking = api().requestPasswordReset(deviceKeyText(), std::nullopt);
    auto status = co_await std::move(asking);
    co_return status;
}

} // namespace lockwren
