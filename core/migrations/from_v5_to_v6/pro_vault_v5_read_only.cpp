/*
 * Opens a previous-version professional vault through access_, which does the key reading, server
 * calls and authentication, while the code here adds logging, failure reporting and the conversion
 * to a current document. Calls go in order: initVaultForReadOnly, getProVaultChallengesV5,
 * tryAuthenticationWithMasterPassword, then applyTemporaryMigrationOnData. The authentication
 * leaves the password in masterPassword_, and documentFromServer reads it there to decrypt the
 * download. Biometry and a verified reset token only return a password, which the caller still has
 * to pass to the authentication. An address change met while asking for the challenges updates
 * description_, the client and, when there is one, the vault list.
 */
#include "core/migrations/from_v5_to_v6/pro_vault_v5_read_only.h"

#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/migrations/from_v5_to_v6/perso_conversion_v5.h"
#include "core/migrations/from_v5_to_v6/perso_data_v5.h"
#include "core/migrations/from_v5_to_v6/pro_shared_items_v5.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5_read_only_records.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/service_locator.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace lockwren {

namespace v5_read_only_vault {

constexpr const char* kStepPrefix = "ProVaultV5ReadOnly.applyTemporaryMigrationOnData - ";

// The reporter is looked up again for each line, and without one the line is dropped, so a vault
// can be opened with no reporter registered.
QCoro::Task<void> addReadOnlyLog(std::string line)
{
    const auto reporter = ServiceLocator::global().find<ErrorReporter>();
    if (!reporter) co_return;
    auto adding = reporter->addLog(std::move(line));
    co_await std::move(adding);
}

// `mark` brings its own trailing space: "[START] " with "requestPasswordReset" gives "[START]
// ProVaultV5ReadOnly.requestPasswordReset", and an empty mark gives the bare name.
std::string operationLine(std::string_view mark, std::string_view operation)
{
    std::string line(mark);
    line += "ProVaultV5ReadOnly.";
    line += operation;
    return line;
}

// `step` is a text of this file.
QCoro::Task<void> logStep(const char* step)
{
    std::string line = kStepPrefix;
    line += step;
    auto logging = addReadOnlyLog(std::move(line));
    co_await std::move(logging);
}

// The failure of `work` reaches the error reporter, then the caller.
template <typename T> QCoro::Task<T> reported(QCoro::Task<T> work)
{
    std::exception_ptr failure;
    try {
        T result = co_await std::move(work);
        // Success leaves the coroutine here, so the code after the handler runs only with
        // `failure` set. Rethrowing the captured pointer keeps the exception's own type, which
        // callers catch by.
        co_return std::move(result);
    } catch (...) {
        failure = std::current_exception();
    }
    reportWithoutWaiting(failure);
    std::rethrow_exception(failure);
}

// A separate overload because a void task has no result to store; being a non-template, it is
// preferred over the template for Task<void>.
QCoro::Task<void> reported(QCoro::Task<void> work)
{
    std::exception_ptr failure;
    try {
        co_await std::move(work);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    reportWithoutWaiting(failure);
    std::rethrow_exception(failure);
}

// A password-backup key the keychain does not have is absent, not a failure: only a reset needs it.
QCoro::Task<KeychainGetResult>
readOptionalBackupKey(std::function<QCoro::Task<KeychainGetResult>(std::string)> read, std::string key)
{
    // Tested before the key is moved into the read, after which its text can no longer be relied
    // on.
    const bool backupKey = key.ends_with(".passwordBackupPrivateKey");
    auto reading = read(std::move(key));
    KeychainGetResult result = co_await std::move(reading);
    // An unsuccessful read of a backup key becomes a success without a value, so it does not stop
    // the opening. Other keys, such as the authentication key, keep their failure.
    if (backupKey && !result.success) co_return KeychainGetResult{std::nullopt, true, std::nullopt};
    co_return result;
}

// Only the keychain and the challenge cost bounds are passed on; the other services stay as
// default-constructed. The vault list and the removal confirmation are therefore used from
// services_ by askChallenges.
ProVaultV5Services accessServices(const ProVaultV5Services& services)
{
    ProVaultV5Services access;
    access.keychain = withPlatformKeychain(services.keychain);
    // The capture copies the current getItem before the assignment replaces it, so the wrapper
    // calls the platform read and not itself.
    access.keychain.getItem = [read = access.keychain.getItem](std::string key) {
        return readOptionalBackupKey(read, std::move(key));
    };
    access.challengeCostBounds = services.challengeCostBounds;
    return access;
}

template <typename Record> Json jsonList(const std::vector<Record>& records)
{
    // Starting from an array makes an empty vector give [] where a default Json would give null.
    Json list = Json::array();
    for (const auto& record : records)
        list.push_back(record.toJson());
    return list;
}

// Keeps the order within each list and puts all of `second` after `first`. Both are taken by
// value, so a caller that moves its list in avoids copying the records.
template <typename Record> std::vector<Record> joined(std::vector<Record> first, std::vector<Record> second)
{
    first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
    return first;
}

// The in-memory document: no cards, IBANs, history or backup keys, an empty sharing key pair and
// the counter at -1.
RawProVaultContent readOnlyDocument(const std::string& deviceId, const std::vector<FolderDTO>& folders,
                                    const std::vector<SecureCodeDTO>& codes,
                                    const std::vector<InternetAccountDTO>& accounts,
                                    const std::vector<ConnectorAccountDTO>& connectors)
{
    // The empty document is edited in its JSON form and read back at the end; keys not replaced
    // below keep what empty() gave them.
    Json json =
        RawProVaultContent::empty(deviceId, std::string(), Base64KeyPair(std::string(), std::string()))
            .toJson();
    json["lastElementIndex"] = -1;
    json["devicePasswordBackupPublicKeyList"] = Json::array();
    json["folderList"] = jsonList(folders);
    json["secureCodeList"] = jsonList(codes);
    json["internetAccountList"] = jsonList(accounts);
    json["connectorAccountList"] = jsonList(connectors);
    return RawProVaultContent::fromJson(json);
}

} // namespace v5_read_only_vault

namespace vro = v5_read_only_vault;

// The initialisers depend on the order in which the fields are declared. description_ takes its
// copy before the parameter is moved into access_, and services_ must be built before
// accessServices reads it. Declaring access_ earlier would hand it services that do not exist yet.
ProVaultV5ReadOnly::ProVaultV5ReadOnly(ProVaultPublicDescriptionV5 description, LockWrenFiles files,
                                       ProVaultV5Services services)
    : description_(description), services_(std::move(services)),
      access_(std::move(description), std::move(files), vro::accessServices(services_))
{}

// Has to come first, since the later operations use the client and keys this sets up in access_.
// It logs a single line without a mark.
QCoro::Task<void> ProVaultV5ReadOnly::initVaultForReadOnly()
{
    auto logging = vro::addReadOnlyLog(vro::operationLine("", "initVaultForReadOnly"));
    co_await std::move(logging);
    auto work = access_.initVaultForDeviceAndDataMigration();
    auto reporting = vro::reported(std::move(work));
    co_await std::move(reporting);
}

// A failure passes straight through, so the "[END]" line appears only when the server answered,
// including the answer without challenges.
QCoro::Task<std::optional<DeviceAndPasswordChallengeV5>>
ProVaultV5ReadOnly::getProVaultChallengesV5(RevokedVaultRemoval removal)
{
    auto starting = vro::addReadOnlyLog(vro::operationLine("[START] ", "getProVaultChallengesV5"));
    co_await std::move(starting);
    auto asking = askChallenges(removal);
    auto challenges = co_await std::move(asking);
    auto ending = vro::addReadOnlyLog(vro::operationLine("[END] ", "getProVaultChallengesV5"));
    co_await std::move(ending);
    co_return challenges;
}

QCoro::Task<std::optional<DeviceAndPasswordChallengeV5>>
ProVaultV5ReadOnly::askChallenges(RevokedVaultRemoval removal)
{
    ProVaultApiV5& client = access_.api();
    // Each turn is one request, and `moves` counts the address changes already followed. If
    // kMaxAddressMoves were 2, the first two requests could each lead to a new address, and a
    // change announced by the third would be raised to the caller. This bound stops two addresses
    // that point at each other from looping forever.
    for (int moves = 0;; ++moves) {
        // co_await is not allowed in a handler: each failure is noted there and handled after.
        std::exception_ptr failure;
        std::string_view kind;
        // After a handler exactly one of `newAddress` and `failure` is set: the first means ask
        // again, the second means raise. An exception of a type not listed below leaves the loop
        // at once, without a log line.
        std::optional<std::string> newAddress;
        bool revoked = false;
        try {
            auto asking = client.getAuthenticationChallenges();
            auto challenges = co_await std::move(asking);
            co_return challenges;
        } catch (const ProDeviceRevokedException&) {
            kind = "ProDeviceRevokedException";
            revoked = true;
            failure = std::current_exception();
        } catch (const TestExpiredException&) {
            kind = "TestExpiredException";
            failure = std::current_exception();
        } catch (const NewEmailAddressException& moved) {
            kind = "NewEmailAddressException";
            if (moves < ProVaultV5::kMaxAddressMoves)
                newAddress = moved.newEmailAddress();
            else
                failure = std::current_exception();
        } catch (const PendingAuthorizationException&) {
            kind = "PendingAuthorizationException";
            failure = std::current_exception();
        }
        std::string line = "ProVaultV5ReadOnly.getProVaultChallengesV5 - ";
        line += kind;
        auto logging = vro::addReadOnlyLog(std::move(line));
        co_await std::move(logging);
        if (newAddress) {
            description_.email = *newAddress;
            // The client must get the new address before the next turn, or the same request would
            // go out with the old one.
            client.setUserEmail(*newAddress);
            // Without a vault list the new address lasts only as long as this object.
            if (services_.vaultListV5) {
                auto recording = services_.vaultListV5->updateEmail(description_.id, *newAddress);
                co_await std::move(recording);
            }
            continue;
        }
        // A revoked device's vault is of no more use here, but its files go only with the user's
        // consent; an authorisation still pending may yet be granted, so nothing goes then.
        if (revoked && removal == RevokedVaultRemoval::askedHere && services_.confirmLocalRemoval &&
            services_.vaultListV5) {
            // Asked only for a revoked device, when the caller left the question to this code and
            // both services are present. The deletion is awaited, so the files have been dealt
            // with by the time the caller sees the exception.
            auto asking = services_.confirmLocalRemoval();
            if (co_await std::move(asking)) {
                auto removing = services_.vaultListV5->deleteVaultV5(description_.id);
                co_await std::move(removing);
            }
        }
        // Raised whether the user agreed to the removal or not: a revoked device never gets
        // challenges. If the question or the deletion itself throws, that exception goes out
        // instead.
        std::rethrow_exception(failure);
    }
}

// Does not go through reported(), because one exception type must reach the caller without being
// reported. The password is returned and not kept in masterPassword_.
QCoro::Task<std::string> ProVaultV5ReadOnly::authenticateWithBiometryV5(std::string prompt,
                                                                        std::string cancelText)
{
    auto starting = vro::addReadOnlyLog(vro::operationLine("[START] ", "authenticateWithBiometryV5"));
    co_await std::move(starting);
    std::exception_ptr failure;
    std::string password;
    try {
        auto reading = access_.authenticateWithBiometryV5(std::move(prompt), std::move(cancelText));
        password = co_await std::move(reading);
    } catch (const BiometryNotUsedException&) {
        // The vault never used biometry: the screen asks for the password, nothing to report.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportWithoutWaiting(failure);
        std::rethrow_exception(failure);
    }
    auto ending = vro::addReadOnlyLog(vro::operationLine("[END] ", "authenticateWithBiometryV5"));
    co_await std::move(ending);
    co_return password;
}

QCoro::Task<void>
ProVaultV5ReadOnly::tryAuthenticationWithMasterPassword(DeviceAndPasswordChallengeV5 challenge,
                                                        std::string password)
{
    // Set up before the first suspension so that this copy of the password is wiped on every way
    // out, a thrown exception included.
    WipedAtScopeEnd wipePassword(password);
    auto starting =
        vro::addReadOnlyLog(vro::operationLine("[START] ", "tryAuthenticationWithMasterPassword"));
    co_await std::move(starting);
    SecretBytes held = SecretBytes::copyOf(std::string_view(password));
    AuthenticationChallenges challenges = std::move(challenge);
    auto work = access_.tryAuthenticationWithMasterPassword(std::move(challenges), password);
    auto reporting = vro::reported(std::move(work));
    co_await std::move(reporting);
    // Reached only when the server accepted the answers. A refused password leaves masterPassword_
    // as it was, so applyTemporaryMigrationOnData still refuses to run if no earlier attempt
    // succeeded.
    masterPassword_ = std::move(held);
    auto ending = vro::addReadOnlyLog(vro::operationLine("[END] ", "tryAuthenticationWithMasterPassword"));
    co_await std::move(ending);
}

QCoro::Task<RawProVaultContent> ProVaultV5ReadOnly::applyTemporaryMigrationOnData()
{
    auto starting = vro::addReadOnlyLog(vro::operationLine("[START] ", "applyTemporaryMigrationOnData"));
    co_await std::move(starting);
    if (!masterPassword_) {
        auto logging = vro::logStep("Called without being authenticated.");
        co_await std::move(logging);
        // Built once so that the reporter and the caller get the same message; make_exception_ptr
        // takes a copy.
        const std::logic_error bug("Bug: applyTemporaryMigrationOnData called without being authenticated");
        reportWithoutWaiting(std::make_exception_ptr(bug));
        throw bug;
    }
    auto work = documentFromServer();
    auto reporting = vro::reported(std::move(work));
    RawProVaultContent document = co_await std::move(reporting);
    auto ending = vro::addReadOnlyLog(vro::operationLine("[END] ", "applyTemporaryMigrationOnData"));
    co_await std::move(ending);
    co_return document;
}

QCoro::Task<RawProVaultContent> ProVaultV5ReadOnly::documentFromServer()
{
    auto fetching = access_.api().getVaultData();
    ProDataResponseV5 data = co_await std::move(fetching);
    co_await vro::logStep("Get Vault Data Success.");
    // Built from pointer and size, so the bytes are taken as they are, with no terminator needed.
    // The guard below is declared after the string and so is destroyed first, while there is still
    // a string to wipe.
    std::string password(reinterpret_cast<const char*>(masterPassword_->data()), masterPassword_->size());
    WipedAtScopeEnd wipePassword(password);
    auto decrypting = LockWrenCryptographyV1::decryptStringWithPasswordOrThrow(data.encryptedData, password);
    const DecryptionResult decrypted = co_await std::move(decrypting);
    // A failed authentication and a missing plain text are treated alike, as a wrong password.
    if (!decrypted.authenticationSuccess() || !decrypted.value()) {
        co_await vro::logStep("Decrypt authentication failure.");
        throw WrongMasterPasswordException();
    }
    co_await vro::logStep("Decrypt Authentication Success.");
    const Json json = parseJson(*decrypted.value());
    co_await vro::logStep("Decrypt decode success.");
    const PersoDataV5Json content = PersoDataV5Json::fromMap(json);
    co_await vro::logStep("ProDataV5Json.fromMap success");
    // Folders come first: the codes and accounts below look up their parent in this list.
    const std::vector<FolderDTO> folders = categoriesToFolder(content.categories);
    co_await vro::logStep("categoriesToFolder Success.");
    std::vector<SecureCodeDTO> codes = singleCodesToSecureCodes(content.singleCodes, folders);
    co_await vro::logStep("singleCodesToSecureCodes Success.");
    std::vector<InternetAccountDTO> accounts = v5AccountsToInternetAccounts(content.accounts, folders);
    co_await vro::logStep("v5AccountsToInternetAccounts Success.");
    std::vector<std::string> withoutUrl;
    // Reads the same accounts as the call above; the partner flag sends each one to only one of
    // the two lists.
    std::vector<ConnectorAccountDTO> connectors =
        v5AccountsToConnectorAccounts(content.accounts, folders, withoutUrl);
    if (!withoutUrl.empty()) {
        // Shown without them rather than not at all; reported once for the whole opening.
        std::string text = std::to_string(withoutUrl.size());
        text += " partner account(s) without URL left out of the read-only vault";
        reportWithoutWaiting(std::make_exception_ptr(UnhandledException(text)));
    }
    // Every item the user can read is shown, managed or not.
    auto opening = decryptSharedItemsV5(std::move(data.sharedItems), v5SharingPrivateKeyOf(json), false);
    const std::vector<DecryptedSharedItemV5> shared = co_await std::move(opening);
    co_await vro::logStep("decryptAllSharedItems Success.");
    // One call handles both the grouped and the single shared items, which is why two log steps
    // follow it.
    ReadOnlySharedElementsV5 elements = readOnlySharedElements(shared);
    co_await vro::logStep("applyTemporaryMigrationOnData/group shared items Success.");
    co_await vro::logStep("Map single shared items Success.");
    // The vault's own records come before the shared ones. Shared items yield no connector
    // accounts, so `connectors` goes in alone.
    co_return vro::readOnlyDocument(description_.deviceId, vro::joined(folders, std::move(elements.folders)),
                                    vro::joined(std::move(codes), std::move(elements.secureCodes)),
                                    vro::joined(std::move(accounts), std::move(elements.internetAccounts)),
                                    connectors);
}

// Needs no master password, so it can be called before any authentication.
QCoro::Task<PasswordResetRequestStatus> ProVaultV5ReadOnly::requestPasswordReset()
{
    auto starting = vro::addReadOnlyLog(vro::operationLine("[START] ", "requestPasswordReset"));
    co_await std::move(starting);
    auto work = access_.requestPasswordReset();
    auto reporting = vro::reported(std::move(work));
    const PasswordResetRequestStatus status = co_await std::move(reporting);
    auto ending = vro::addReadOnlyLog(vro::operationLine("[END] ", "requestPasswordReset"));
    co_await std::move(ending);
    co_return status;
}

QCoro::Task<SecretBytes> ProVaultV5ReadOnly::verifyResetTokenV5(std::string resetToken)
{
    auto starting = vro::addReadOnlyLog(vro::operationLine("[START] ", "verifyResetTokenV5"));
    co_await std::move(starting);
    auto work = access_.verifyResetTokenV5(std::move(resetToken));
    auto reporting = vro::reported(std::move(work));
    std::string password = co_await std::move(reporting);
    // The password leaves as SecretBytes and is not stored in masterPassword_; the caller must
    // still authenticate with it before asking for the document.
    SecretBytes retrieved = takeRetrievedPassword(password);
    auto ending = vro::addReadOnlyLog(vro::operationLine("[END] ", "verifyResetTokenV5"));
    co_await std::move(ending);
    co_return retrieved;
}

} // namespace lockwren
