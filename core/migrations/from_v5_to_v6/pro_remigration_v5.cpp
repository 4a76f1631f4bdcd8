/*
 * Brings previous-version items that are still missing into a vault already in use.
 * proVaultRemigrate guards remigrateSteps, which fetches and decrypts the kept data, queues the
 * missing folders, codes and accounts as pending events, then converts shared items, synchronises
 * and marks them as migrated. The add functions share one RemigrationAdditionsV5 and must run with
 * folders first, because codes and accounts find their parent in its folderIds. The vault may lock
 * during a wait, so the document is obtained again through unlockedDocument afterwards.
 */
#include "core/migrations/from_v5_to_v6/pro_remigration_v5.h"

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/migrations/from_v5_to_v6/perso_conversion_v5.h"
#include "core/migrations/from_v5_to_v6/pro_conversion_v5.h"
#include "core/migrations/from_v5_to_v6/pro_shared_items_v5.h"
#include "core/migrations/from_v5_to_v6/pro_vault_api_v5.h"
#include "core/utils/json_parse.h"
#include "core/utils/non_empty_name.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace lockwren {

// Named: the unity build joins this file with others of its folder.
namespace remigration_v5 {

// New folders hang from this id and unfiled items from the one v5ProParentOf returns; the two must
// stay equal for both to share a root.
constexpr const char* kRootFolderId = "0_0";

std::string prefixed(std::string_view name)
{
    std::string text(kRemigratedItemPrefix);
    text += name;
    return text;
}

// The name an element already added bears: the previous name as it was, or the prefixed one.
bool isOneOf(const std::string& name, const std::optional<std::string>& previous,
             const std::string& withPrefix)
{
    return name == orEmpty(previous) || name == withPrefix;
}

// `name` already carries the prefix. The code must match as well as the name, so a code with the
// same name but another value is still added.
bool hasCodeTwin(const RawProVaultContent& document, const NSingleCodeValue& code, const std::string& name)
{
    return std::ranges::any_of(document.secureCodeList(), [&](const SecureCodeDTO& twin) {
        return (twin.name() == name || (code.displayedName && twin.name() == *code.displayedName)) &&
               twin.code() == orEmpty(code.code);
    });
}

// Requires account.url to be set, as it is dereferenced here; the caller tests it first. Address,
// name, login and password must all match for an account to count as already present.
bool hasConnectorTwin(const RawProVaultContent& document, const NAccountValue& account,
                      const std::string& name)
{
    return std::ranges::any_of(document.connectorAccountList(), [&](const ConnectorAccountDTO& twin) {
        return twin.url() == *account.url && isOneOf(twin.name(), account.displayedName, name) &&
               twin.login() == orEmpty(account.login) && twin.password() == orEmpty(account.password);
    });
}

bool hasInternetTwin(const RawProVaultContent& document, const NAccountValue& account,
                     const std::vector<std::string>& urls, const std::string& name)
{
    return std::ranges::any_of(document.internetAccountList(), [&](const InternetAccountDTO& twin) {
        const bool sameAddress =
            (twin.urls().empty() && urls.empty()) ||
            (!twin.urls().empty() && !urls.empty() && twin.urls().front() == urls.front());
        return sameAddress && isOneOf(twin.name(), account.displayedName, name) &&
               twin.login() == orEmpty(account.login) && twin.password() == orEmpty(account.password);
    });
}

void addFolders(const PersoDataV5Json& data, RawProVaultContent& document, RemigrationAdditionsV5& additions)
{
    for (const auto& category : v5Entries(data.categories)) {
        if (!category) continue;
        const auto& folders = document.folderList();
        // Matches on the exact name, whatever the folder's parent, and the first match wins.
        const auto same = std::ranges::find_if(
            folders, [&](const FolderDTO& folder) { return folder.name() == category->value; });
        if (same != folders.end()) {
            // Reusing the folder takes no id and queues no event, yet the mapping is recorded so
            // that the items of this category land in it.
            additions.folderIds[category->id] = same->id();
            continue;
        }
        std::string id = document.nextElementID();
        additions.events.push_back(
            FolderCreationEvent({.elId = id, .name = category->value, .parentID = kRootFolderId}));
        additions.folderIds[category->id] = std::move(id);
    }
}

void addCodes(const PersoDataV5Json& data, RawProVaultContent& document, RemigrationAdditionsV5& additions)
{
    for (const auto& code : v5Entries(data.singleCodes)) {
        if (!code || !code->value) continue;
        const NSingleCodeValue& v = *code->value;
        const std::string name = prefixed(v.displayedName.value_or("Code"));
        // Tested before nextElementID, so a skipped code uses up no number.
        if (hasCodeTwin(document, v, name)) continue;
        additions.events.push_back(
            SecureCodeCreationEvent({.elId = document.nextElementID(),
                                     .name = name,
                                     .code = orEmpty(v.code),
                                     .parentID = v5ProParentOf(v.categoryId, additions.folderIds),
                                     .note = v.note}));
    }
}

void addAccounts(const PersoDataV5Json& data, RawProVaultContent& document, const DateTime& now,
                 RemigrationAdditionsV5& additions)
{
    for (const auto& account : v5Entries(data.accounts)) {
        if (!account || !account->value) continue;
        const NAccountValue& v = *account->value;
        // Relies on the mappings left by addFolders; without them every account would go to the
        // root.
        const std::string parent = v5ProParentOf(v.categoryId, additions.folderIds);
        std::vector<std::string> urls;
        // The same conversion as in v5ProInternetAccountEvent, so the twin search compares the
        // address in the form it would be stored.
        if (v.url) urls.push_back(urlWithProtocol(*v.url));
        const std::string name = prefixed(getNonEmptyName(asView(v.displayedName), asView(v.url), "Compte"));
        if (v.isPartnerAccount) {
            // As in the migration: a partner account is nothing without its address.
            if (!v.url || hasConnectorTwin(document, v, name)) continue;
            // A conversion failure is not caught in this loop, unlike in applyV5ProItems: it ends
            // addAccounts and is kept by remigrationAdditionsV5, so later accounts are not
            // visited.
            additions.events.push_back(
                v5ProConnectorAccountEvent(document.nextElementID(), name, v, data, parent, now));
            continue;
        }
        if (hasInternetTwin(document, v, urls, name)) continue;
        additions.events.push_back(v5ProInternetAccountEvent(document.nextElementID(), name, v, parent, now));
    }
}

// The document of the vault, still unlocked after a wait; VaultLockedException otherwise.
RawProVaultContent& unlockedDocument(ProVaultOrchestrator& vault)
{
    if (vault.v5CompatMode()) throw V5CompatModeUnimplementedException();
    RawProVaultContent* document = vault.document();
    if (vault.value().isLocked() || !document) throw VaultLockedException(ExceptionError::stack());
    return *document;
}

// Wipes the secrets of the previous document however the run ends.
struct WipedJsonAtScopeEnd {
    // Holds a reference, so the Json must be declared before the guard: locals are destroyed in
    // reverse order, and the wipe then runs while it still exists. Copying is disabled so that
    // there is one wipe per guard.
    explicit WipedJsonAtScopeEnd(Json& json) : json_(json) {}
    ~WipedJsonAtScopeEnd() { wipeJsonText(json_); }
    WipedJsonAtScopeEnd(const WipedJsonAtScopeEnd&) = delete;
    WipedJsonAtScopeEnd& operator=(const WipedJsonAtScopeEnd&) = delete;
    Json& json_;
};

// The shared pointer is taken by value, so the coroutine's frame keeps the vault alive across the
// waits.
QCoro::Task<RemigrationOutcome> remigrateSteps(std::shared_ptr<ProVaultOrchestrator> vault)
{
    // Called for its exceptions alone: a locked vault or one in compatibility mode stops here,
    // before any request is sent.
    unlockedDocument(*vault);
    auto fetching = vault->proApi().getV5VaultData();
    ProDataV5ToRemigrateResponse kept = co_await std::move(fetching);
    // Decides for the whole run: without the encrypted document, shared items in the answer are
    // not looked at either.
    if (!kept.encryptedData) co_return RemigrationOutcome::nothingToRemigrate;

    const std::shared_ptr<const SecretBytes> held = vault->proApi().heldMasterPassword();
    // The held master password can be absent even though the vault was unlocked before the
    // request.
    if (!held) throw VaultLockedException(ExceptionError::stack());
    std::string password(reinterpret_cast<const char*>(held->data()), held->size());
    // Declared right after the copy, so the password text is wiped on every exit, including the
    // early returns and exceptions below.
    WipedAtScopeEnd wipePassword(password);
    auto decrypting = LockWrenCryptographyV1::decryptStringWithPasswordOrThrow(*kept.encryptedData, password);
    DecryptionResult decrypted = co_await std::move(decrypting);
    // A failed authentication is an ordinary outcome with its own result, not an exception, so it
    // is not reported as an error.
    if (!decrypted.authenticationSuccess() || !decrypted.value()) {
        auto logging = addMigrationLog("proVaultRemigrate bad password");
        co_await std::move(logging);
        co_return RemigrationOutcome::wrongPassword;
    }
    auto logging = addMigrationLog("proVaultRemigrate decryption OK");
    co_await std::move(logging);
    std::string plain = *decrypted.value();
    WipedAtScopeEnd wipePlain(plain);
    Json previous = parseJson(plain);
    WipedJsonAtScopeEnd wipePrevious(previous);
    // Checked before the fields are read. The exception still passes through both guards above,
    // which wipe the text and the parsed document.
    if (!previous.is_object()) throw JsonReadError("the previous-version document is not an object");
    const PersoDataV5Json data = PersoDataV5Json::fromMap(previous);

    // Taken and queued without a wait in between: the ids follow the document's counter.
    RemigrationAdditionsV5 additions =
        remigrationAdditionsV5(data, unlockedDocument(*vault), DateTime::nowLocal());
    // Queued before the failure is examined, so what was built ahead of a failing item is kept.
    for (LockWrenEvent& event : additions.events)
        vault->appendPendingEvent(std::move(event));
    // Stops before the shared items: nothing is converted or marked for them in this run.
    if (additions.failure) std::rethrow_exception(additions.failure);

    const std::optional<std::string> v5SharingKey = v5SharingPrivateKeyOf(previous);
    std::vector<EncryptedProSharedItemV5> encrypted;
    if (kept.sharedItems)
        for (const Json& item : *kept.sharedItems)
            encrypted.push_back(EncryptedProSharedItemV5::fromMap(item));
    auto opening = decryptSharedItemsV5(std::move(encrypted), v5SharingKey, true);
    std::vector<DecryptedSharedItemV5> items = co_await std::move(opening);

    const ProVaultPublicDescription& description = vault->description();
    ProVaultApiV5 client(description.serverUrl(), description.email(), description.deviceId());
    if (const auto& session = vault->proApi().deviceSession()) client.setDeviceSession(*session);
    // A copy rather than a reference, because it is used across the waits below, during which the
    // document may change or go away.
    const std::string newSharingPublicKey = unlockedDocument(*vault).sharingKeyPair().publicKey();
    // These pointers are borrowed from the vault. They are used by sharedItemsToRemigrate before
    // the next co_await, so nothing can suspend this coroutine while they are needed.
    std::vector<const RawProSharedVaultContent*> existing;
    for (const auto& [id, shared] : vault->sharedVaultOrchestrators())
        existing.push_back(&shared->content());
    std::vector<DecryptedSharedItemV5> remigrated = sharedItemsToRemigrate(std::move(items), existing);
    // Shared state of the conversion: passed by pointer, it must outlive the awaited task, which
    // this frame ensures. Its placements are read back afterwards.
    SharedItemsMigrationV5 sharing{.userEmail = description.email(),
                                   .v5SharingPrivateKey = v5SharingKey,
                                   .newSharingPublicKey = newSharingPublicKey,
                                   .folderIds = additions.folderIds,
                                   .itemCategories = sharedItemCategoriesV5(previous),
                                   .passwordOccurrences = {},
                                   .placements = {}};
    auto transforming =
        transformNonMigratedSharedItemsToSharedVaults(std::move(remigrated), &client, &sharing);
    std::vector<std::int64_t> migratedIds = co_await std::move(transforming);

    // The conversion waited on the server, so the lock is checked again before events are queued.
    unlockedDocument(*vault);
    // Each placement pairs a shared vault with the folder it goes to; the numeric id becomes text
    // for the event.
    for (const auto& [sharedVaultId, folderId] : sharing.placements)
        vault->appendPendingEvent(
            SharedVaultMoveToFolder({.sharedVaultId = std::to_string(sharedVaultId), .elId = folderId}));
    // Reports its own failures: the items are marked all the same, the queue waits for the next one.
    auto synchronising = vault->launchFullSynchro(false);
    co_await std::move(synchronising);
    // Comes last, so an exception in the conversion leaves the items unmarked.
    auto marking = client.markAllMigratedSharedItems(std::move(migratedIds));
    co_await std::move(marking);
    co_return RemigrationOutcome::completed;
}

} // namespace remigration_v5

// Never lets a failure of the three steps escape: it is stored beside the events gathered so far.
// If two folders and three codes are built and the first account then throws, the result holds
// those five events and the failure.
RemigrationAdditionsV5 remigrationAdditionsV5(const PersoDataV5Json& data, RawProVaultContent& document,
                                              const DateTime& now)
{
    RemigrationAdditionsV5 additions;
    try {
        // This order is required: the next two steps read the folderIds filled here.
        remigration_v5::addFolders(data, document, additions);
        remigration_v5::addCodes(data, document, additions);
        remigration_v5::addAccounts(data, document, now, additions);
    } catch (...) {
        additions.failure = std::current_exception();
    }
    return additions;
}

// Every exception of the run, including the one for a null vault, is reported and becomes the
// outcome `failed`, so callers test the result instead of catching.
QCoro::Task<RemigrationOutcome> proVaultRemigrate(std::shared_ptr<ProVaultOrchestrator> vault)
{
    std::exception_ptr failure;
    try {
        if (!vault) throw VaultLockedException(ExceptionError::stack());
        auto running = remigration_v5::remigrateSteps(vault);
        const RemigrationOutcome outcome = co_await std::move(running);
        co_return outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    reportWithoutWaiting(failure);
    co_return RemigrationOutcome::failed;
}

// The caller keeps its share of the vault by passing a copy, as it is needed again once the run is
// over.
QCoro::Task<RemigrationOutcome> remigrate(std::shared_ptr<ProVaultOrchestrator> vault)
{
    auto running = proVaultRemigrate(vault);
    const RemigrationOutcome outcome = co_await std::move(running);
    // Done whatever the outcome, since a failed run may already have queued events. The null test
    // is needed because proVaultRemigrate answers a null vault with `failed` and returns here
    // normally.
    if (vault) vault->rebuildFullState();
    co_return outcome;
}

} // namespace lockwren
