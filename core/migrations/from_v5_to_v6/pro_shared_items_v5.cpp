/*
 * Turns the previous version's shared items into shared vaults of the current version. Items
 * arrive encrypted, are opened with the old RSA sharing key, then grouped so that a lone item or a
 * whole folder becomes one vault with a fresh key. That key is sealed for the user first and for
 * the other recipients afterwards, and the source items are marked on the server once their vault
 * is complete. SharedItemsMigrationV5 carries the state from vault to vault: password counts,
 * folder placements and keys. A remigration filters the decrypted items against the existing
 * vaults before the same conversion.
 */
#include "core/migrations/from_v5_to_v6/pro_shared_items_v5.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/errors/error_reporter.h"
#include "core/features/pro_shared_vault/raw_pro_shared_vault_content.h"
#include "core/migrations/from_v5_to_v6/perso_conversion_v5.h"
#include "core/migrations/from_v5_to_v6/perso_data_v5.h"
#include "core/migrations/from_v5_to_v6/pro_vault_api_v5.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/base64.h"
#include "core/utils/date_time.h"
#include "core/utils/json_parse.h"
#include "core/utils/non_empty_name.h"

#include <exception>
#include <string>
#include <utility>

namespace lockwren {

namespace {

// Base64 writes 3 bytes as 4 characters and pads the end: 32 bytes make 10 full groups (40
// characters) and leave 2 bytes, which take 4 more, hence 44.
constexpr std::size_t kCurrentPublicKeyLength = 44;
// Differs by its capital letter from kRemigratedItemPrefix, which names what a remigration adds to
// the vault itself, so a case-sensitive search for one does not find the other.
constexpr std::string_view kSharedRemigrationPrefix = "[Remigration] ";
// A shared vault key encrypted with the previous RSA sharing key is at least this long.
constexpr std::size_t kRsaEncryptedKeyLength = 344;

// Puts the conversion's log lines under one common path. The text is taken by value because the
// coroutine may outlive the temporary it was built from.
QCoro::Task<void> logTransformStep(std::string step)
{
    auto logging = addMigrationLog("transformNonMigratedSharedItemsToSharedVaults/" + std::move(step));
    co_await std::move(logging);
}

// A missing key and a value of another type both give nothing, so a number or a JSON null under
// "note" reads as no note instead of raising.
std::optional<std::string> jsonTextOrNull(const Json& object, std::string_view key)
{
    const Json* value = jsonFind(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// The item's content read with its own key, or nothing when it cannot be read.
QCoro::Task<std::optional<DecryptedSharedItemV5>> decryptOne(EncryptedProSharedItemV5 item,
                                                             std::string privateKey)
{
    // Stays empty when the RSA step fails. A handler cannot contain co_await, so the failure is
    // reported there without waiting and the awaited log line is written after it, on the empty
    // key.
    std::string aesKey;
    try {
        // Both encrypted fields are dereferenced without a test in this coroutine:
        // decryptSharedItemsV5 has to drop the items that lack one of them before calling.
        auto opening = LockWrenRSA::rsaDecryptOrThrow(*item.encryptedAesKey, privateKey);
        aesKey = co_await std::move(opening);
    } catch (...) {
        reportWithoutWaiting(std::current_exception());
    }
    // Declared after aesKey and therefore destroyed before it, while the string it refers to still
    // exists; this holds on the early returns and when a later step raises.
    WipedAtScopeEnd wipeKey(aesKey);
    if (aesKey.empty()) {
        auto logging = addMigrationLog("decryptAllSharedItems/decryptAesKey for sharedItem failed");
        co_await std::move(logging);
        co_return std::nullopt;
    }
    // The RSA step yields the AES key as base64 text, not as raw bytes, so it is decoded before
    // use.
    auto reading =
        LockWrenCryptographyV1::decryptStringWithKeyOrThrow(*item.aesEncryptedData, safeBase64Decode(aesKey));
    DecryptionResult content = co_await std::move(reading);
    // A failed authentication check ends as "no item" with a log line, whereas content that is not
    // a JSON object raises below and is reported by decryptSharedItemsV5. Either way the caller
    // goes on with the next item.
    if (!content.authenticationSuccess() || !content.value()) {
        auto logging = addMigrationLog("decryptAllSharedItems/decryptSharedItem authentication check failed");
        co_await std::move(logging);
        co_return std::nullopt;
    }
    auto opened = addMigrationLog("decryptAllSharedItems/decryptSharedItem ok");
    co_await std::move(opened);
    // Written by whoever shared the item: read with the bound of received documents.
    const Json json = parseJson(*content.value(), kMaxReceivedJsonDepth);
    if (!json.is_object()) throw JsonReadError("a shared item's content is not an object");
    auto decoded = addMigrationLog("decryptAllSharedItems/base64Decoding ok");
    co_await std::move(decoded);
    // The name is settled here, from the item's name, its address and a default text, so the twin
    // search, the grouping and the vault creation all work with the same one.
    DecryptedSharedItemV5 read{.type = item.type,
                               .id = item.id,
                               .name = getNonEmptyName(asView(item.name), asView(item.url), "Compte partagé"),
                               .note = jsonTextOrNull(json, "note"),
                               .sharedFolderId = item.sharedFolderId,
                               .sharedFolderName = item.sharedFolderName,
                               .isMigrated = item.isMigrated};
    // A code item has its secret in the decrypted content alone. An account is put together from
    // two sources: address and login come from the server's record, the password from the
    // decrypted content.
    if (item.type == ProSharedItemTypeV5::singleCode) {
        read.code = jsonTextOrNull(json, "code");
    } else {
        if (item.url) read.url = urlWithProtocol(*item.url);
        read.login = item.login;
        read.password = jsonTextOrNull(json, "password");
    }
    co_return read;
}

// The element an item becomes in a shared vault; counts an account's password.
LockWrenEvent sharedElementEvent(const DecryptedSharedItemV5& item, std::string elId,
                                 PasswordOccurrences& occurrences)
{
    // Both kinds of element are created under the same parent id, so the items of one shared
    // folder lie side by side in the new vault.
    if (item.type == ProSharedItemTypeV5::singleCode) {
        return SecureCodeCreationEvent({.elId = std::move(elId),
                                        .name = item.name,
                                        .code = item.code.value_or(std::string()),
                                        .parentID = "0_0",
                                        .note = item.note});
    }
    // Counted here so that the password is already in the table when makeSharedVault computes the
    // vault's statistics. An absent password is not counted, but an empty one that is present is.
    if (item.password) ++occurrences[*item.password];
    std::vector<std::string> urls;
    if (item.url) urls.push_back(urlWithProtocol(*item.url));
    return InternetAccountCreationEvent(
        {.elId = std::move(elId),
         .name = getNonEmptyName(std::string_view(item.name), asView(item.url), "Compte partagé"),
         .urls = std::move(urls),
         .login = item.login.value_or(std::string()),
         .pwd = item.password.value_or(std::string()),
         .note = item.note,
         .totp = std::nullopt,
         .parentID = "0_0",
         .date = DateTime::nowLocal()});
}

// Common shape for the two contact replies, so that one loop shares the key: isManager is filled
// from isManager for a single item and from isFolderManager for a folder.
struct Recipient {
    std::int64_t id = 0;
    bool isManager = false;
    std::string sharingPublicKey;
    std::string email;
};

// Creates the shared vault holding `group`, uploads it and shares its key with every recipient but
// the user. Answers the new shared vault's id.
QCoro::Task<std::int64_t> makeSharedVault(std::vector<DecryptedSharedItemV5> group, std::string name,
                                          bool oneElement, ProVaultApiV5* api,
                                          SharedItemsMigrationV5* migration)
{
    // One fresh key is held in two forms: the raw bytes encrypt the document, and their base64
    // text is what gets sealed for people. The owner and the recipients must receive the same
    // text, or they would not decode the same key.
    const std::vector<std::uint8_t> keyBytes = LockWrenCryptographyV2::generateSecretKeyForEncryption();
    const SecretBytes key = SecretBytes::copyOf(std::span<const std::uint8_t>(keyBytes));
    const SecretBytes keyText = SecretBytes::copyOf(std::string_view(base64Encode(keyBytes)));
    // A view into keyText without a copy of its own; keyText has to stay alive until the last
    // recipient's copy is made, which its place in the coroutine frame ensures.
    const std::string_view keyTextView(reinterpret_cast<const char*>(keyText.data()), keyText.size());
    std::string ownerCopy =
        LockWrenCryptographyV2::encryptWithPublicKey(keyTextView, migration->newSharingPublicKey);

    // The vault is created with an empty document first. The server's answer gives the id that the
    // upload and the sharing need, and the lastUpdatedAt text that the upload sends back.
    RawProSharedVaultContent document = RawProSharedVaultContent::empty(oneElement);
    std::string emptyData = LockWrenCryptographyV2::encryptWithSecretKey(document.toJson().dump(), key);
    auto creating = api->createProSharedVault(std::move(emptyData), std::move(name), std::move(ownerCopy));
    const std::pair<std::int64_t, std::string> created = co_await std::move(creating);
    const std::int64_t sharedVaultId = created.first;

    // The next element id is asked for again after the previous event has been applied, so each
    // element takes an id from the document as it then stands. Building the events beforehand
    // would ask for them all on the same empty document.
    for (const DecryptedSharedItemV5& item : group)
        document.applyEvent(
            sharedElementEvent(item, document.nextElementID(), migration->passwordOccurrences));
    auto ready = logTransformStep("shared vault ready");
    co_await std::move(ready);
    std::string data = LockWrenCryptographyV2::encryptWithSecretKey(document.toJson().dump(), key);
    if (oneElement) {
        auto encrypted = logTransformStep("shared vault encrypted");
        co_await std::move(encrypted);
    }
    // Has to follow the loop above, which fills both the document and the password table. The
    // table belongs to the whole migration, so it also holds the passwords of the vaults made
    // earlier in the run.
    VaultStats stats = computeVaultStats(document.internetAccountList(),
                                         static_cast<std::int64_t>(document.secureCodeList().size()),
                                         migration->passwordOccurrences);
    auto counted = logTransformStep(oneElement ? "stats computed" : "shared vault stats ready");
    co_await std::move(counted);
    SharedVaultContentDetails details = document.getContentDetailsForServerView();
    // created.second is the lastUpdatedAt text from the creation, and this is the first upload
    // after it, so no newer one has to be tracked.
    auto uploading = api->updateSharedVaultData(sharedVaultId, std::move(data), created.second,
                                                std::move(stats), std::move(details));
    co_await std::move(uploading);
    // The single item's line keeps its misspelling: that is the text the logs are searched for.
    auto uploaded =
        logTransformStep(oneElement ? "sahred vault updated to server" : "shared vault updated to server");
    co_await std::move(uploaded);

    std::vector<Recipient> recipients;
    // With oneElement the group holds exactly one item and its contacts are asked for by item id;
    // otherwise they are asked for by folder id.
    if (oneElement) {
        auto asking = api->getContactsPublicKeysForSharedItem(group.front().id);
        const std::vector<RecipientForSharedItemSimple> contacts = co_await std::move(asking);
        for (const auto& contact : contacts)
            recipients.push_back({contact.id, contact.isManager, contact.sharingPublicKey, contact.email});
    } else {
        // The folder id can be dereferenced because groupNonMigratedSharedItems puts an item into
        // a folder group only when it has one, and creates a group together with its first item,
        // so front() exists.
        auto asking = api->getContactsForSharedFolder(*group.front().sharedFolderId);
        const std::vector<SharedItemRecipient> contacts = co_await std::move(asking);
        for (const auto& contact : contacts)
            recipients.push_back(
                {contact.id, contact.isFolderManager, contact.sharingPublicKey, contact.email});
    }
    const std::string count = std::to_string(recipients.size());
    auto received = logTransformStep(oneElement ? "receiving " + count + " contacts"
                                                : "will share key with " + count + " contacts");
    co_await std::move(received);
    for (const Recipient& recipient : recipients) {
        // The user already has ownerCopy, sent with the creation. The two addresses are compared
        // exactly, letter case included.
        if (recipient.email == migration->userEmail) continue;
        std::string copy;
        // A recipient who has not moved to the current version still has an RSA key and gets an
        // RSA copy of the same key text. Copies of that kind are what migrateOldSharedVaultKeys
        // later replaces for their owner.
        if (isCurrentSharingPublicKey(recipient.sharingPublicKey)) {
            copy = LockWrenCryptographyV2::encryptWithPublicKey(keyTextView, recipient.sharingPublicKey);
        } else {
            auto sealing = LockWrenRSA::rsaEncrypt(std::string(keyTextView), recipient.sharingPublicKey);
            copy = co_await std::move(sealing);
        }
        auto adding =
            api->addRecipientToSharedVault(sharedVaultId, recipient.id, std::move(copy), recipient.isManager);
        // Recipients are added one after the other, and a failure raised here leaves the source
        // items unmarked, since markMigrated runs after this coroutine has returned.
        co_await std::move(adding);
    }
    if (oneElement) {
        auto shared = logTransformStep("key shared with all contacts");
        co_await std::move(shared);
    }
    co_return sharedVaultId;
}

// The ids join the answer only after the server has accepted the marking, so a refusal leaves them
// out. They are passed to the request as a copy because they are read again afterwards.
QCoro::Task<void> markMigrated(ProVaultApiV5* api, std::vector<std::int64_t> ids,
                               std::vector<std::int64_t>* migrated)
{
    auto marking = api->markAllMigratedSharedItems(ids);
    co_await std::move(marking);
    migrated->insert(migrated->end(), ids.begin(), ids.end());
}

// Replaces the RSA copies of shared vault keys that the user received with copies sealed for the
// new sharing key. The vault keys themselves do not change, so the vaults' data need no new
// encryption.
QCoro::Task<void> migrateOldSharedVaultKeys(ProVaultApiV5* api, SharedItemsMigrationV5* migration)
{
    auto fetching = api->getSharedVaultKeysToMigrate();
    std::vector<SharedVaultKeysToMigrate> keys = co_await std::move(fetching);
    auto counted = logTransformStep(std::to_string(keys.size()) + " keys to migrate");
    co_await std::move(counted);
    std::vector<SharedVaultKeysToMigrate> migrated;
    for (const SharedVaultKeysToMigrate& entry : keys) {
        // A 2048-bit RSA block is 256 bytes: 85 groups of 3 give 340 characters and the last byte
        // takes 4 more, hence 344. A shorter text is left as it is, and without the old private
        // key every entry is.
        if (entry.encryptedAesKey.size() < kRsaEncryptedKeyLength || !migration->v5SharingPrivateKey)
            continue;
        std::string keyText;
        try {
            auto opening =
                LockWrenRSA::rsaDecryptOrThrow(entry.encryptedAesKey, *migration->v5SharingPrivateKey);
            keyText = co_await std::move(opening);
        } catch (...) {
            // A copy that does not open is left out of the list and stays on the server as it was;
            // the other keys are still migrated.
            continue;
        }
        // The opened text is sealed again unchanged, so it keeps the form makeSharedVault gives to
        // the copies it hands out.
        migrated.push_back({entry.id, LockWrenCryptographyV2::encryptWithPublicKey(
                                          keyText, migration->newSharingPublicKey)});
    }
    auto reencrypted = logTransformStep("keys reencrypted");
    co_await std::move(reencrypted);
    // Sent even when no key was re-encrypted, in which case the list is empty.
    auto sending = api->migrateSharedVaultKeys(std::move(migrated));
    co_await std::move(sending);
    auto sent = logTransformStep("keys migrated");
    co_await std::move(sent);
}

} // namespace

// Without a registered reporter the line is dropped and the coroutine ends at once, so callers can
// log without testing for one.
QCoro::Task<void> addMigrationLog(std::string line)
{
    ErrorReporter* reporter = registeredErrorReporter();
    if (!reporter) co_return;
    auto adding = reporter->addLog(std::move(line));
    co_await std::move(adding);
}

// An empty answer is not an error: decryptSharedItemsV5 then returns no item and
// migrateOldSharedVaultKeys skips its entries.
std::optional<std::string> v5SharingPrivateKeyOf(const Json& document)
{
    const Json* pair = jsonFind(document, "sharingKeyPair");
    if (!pair || !pair->is_object()) return std::nullopt;
    return jsonTextOrNull(*pair, "privateKey");
}

bool hasExistingMatchingSharedItem(const DecryptedSharedItemV5& item,
                                   const std::vector<const RawProSharedVaultContent*>& existing)
{
    for (const RawProSharedVaultContent* document : existing) {
        if (item.type == ProSharedItemTypeV5::singleCode) {
            // An item without a code is compared as if its code were empty, which is also how
            // sharedElementEvent would have written it into a vault.
            const std::string code = item.code.value_or(std::string());
            for (const SecureCodeDTO& twin : document->secureCodeList())
                if (twin.name() == item.name && twin.code() == code) return true;
            continue;
        }
        // Absent address, login and password count as empty texts here for the same reason, so an
        // account migrated without a login still finds its twin.
        const std::string url = item.url.value_or(std::string());
        for (const InternetAccountDTO& twin : document->internetAccountList()) {
            if (twin.name() != item.name || twin.login() != item.login.value_or(std::string()) ||
                twin.password() != item.password.value_or(std::string()))
                continue;
            // Only the twin's first address takes part: if it holds A then B and the item has B,
            // they do not match. The item's address gets its protocol first because
            // sharedElementEvent stored it that way.
            const bool bothWithout = twin.urls().empty() && url.empty();
            if (bothWithout || (!twin.urls().empty() && twin.urls().front() == urlWithProtocol(url)))
                return true;
        }
    }
    return false;
}

std::vector<DecryptedSharedItemV5>
sharedItemsToRemigrate(std::vector<DecryptedSharedItemV5> items,
                       const std::vector<const RawProSharedVaultContent*>& existing)
{
    std::vector<DecryptedSharedItemV5> kept;
    for (DecryptedSharedItemV5& item : items) {
        // The twin search must come before the renaming below: a twin is compared by name, and the
        // prefixed name would no longer equal the one the vault holds.
        if (item.isMigrated && hasExistingMatchingSharedItem(item, existing)) continue;
        item.name = std::string(kSharedRemigrationPrefix) + item.name;
        // groupNonMigratedSharedItems leaves out items marked as migrated, so without this reset a
        // migrated item whose twin is gone would be selected here and then dropped there.
        item.isMigrated = false;
        kept.push_back(std::move(item));
    }
    return kept;
}

// Judges by the length alone and decodes nothing. makeSharedVault chooses the encryption for a
// recipient on this answer.
bool isCurrentSharingPublicKey(const std::string& sharingPublicKey)
{
    return sharingPublicKey.size() == kCurrentPublicKeyLength;
}

QCoro::Task<std::vector<DecryptedSharedItemV5>>
decryptSharedItemsV5(std::vector<EncryptedProSharedItemV5> items,
                     std::optional<std::string> v5SharingPrivateKey, bool onlyManaged)
{
    auto starting = addMigrationLog("[START] decryptAllSharedItems");
    co_await std::move(starting);
    std::vector<DecryptedSharedItemV5> decrypted;
    // No key and no items both end here with an empty list, so callers need not treat a vault
    // without shared items apart.
    if (!v5SharingPrivateKey || items.empty()) {
        auto logging = addMigrationLog("decryptSharedItemsV5/oldSharingPrivateKey was null");
        co_await std::move(logging);
        co_return decrypted;
    }
    // Filtered before the count is logged, so the logged number covers the managed items only;
    // those without a key or content are still in it.
    if (onlyManaged)
        std::erase_if(items, [](const EncryptedProSharedItemV5& item) { return !item.isManager; });
    auto counted = addMigrationLog("decryptSharedItemsV5/nb of sharedItems to migrate = " +
                                   std::to_string(items.size()));
    co_await std::move(counted);
    for (EncryptedProSharedItemV5& item : items) {
        // Required by decryptOne, which dereferences both fields. Such an item is passed over
        // without a report.
        if (!item.encryptedAesKey || !item.aesEncryptedData) continue;
        std::optional<DecryptedSharedItemV5> read;
        try {
            auto reading = decryptOne(std::move(item), *v5SharingPrivateKey);
            read = co_await std::move(reading);
        } catch (...) {
            // Keeps one unreadable item from ending the loop. What decryptOne raises, such as
            // content that is not an object, is reported and the next item is tried.
            reportWithoutWaiting(std::current_exception());
        }
        if (read) decrypted.push_back(std::move(*read));
    }
    auto ending = addMigrationLog("[END] decryptAllSharedItems");
    co_await std::move(ending);
    co_return decrypted;
}

SharedItemGroupsV5 groupNonMigratedSharedItems(const std::vector<DecryptedSharedItemV5>& items)
{
    SharedItemGroupsV5 groups;
    std::map<std::int64_t, std::size_t> folderIndex;
    for (const DecryptedSharedItemV5& item : items) {
        if (item.isMigrated) continue;
        // Both the id and the name are required for a folder: an item with an id but no name
        // becomes a vault of its own, even if other items share that id.
        if (!item.sharedFolderId || !item.sharedFolderName) {
            groups.singles.push_back(item);
            continue;
        }
        // The index offered is the position the next group would take. For folder ids 7, 3, 7 the
        // map gives 0, 1, 0, so the first and third items end up together in group 0 and the
        // second in group 1.
        auto [found, added] = folderIndex.try_emplace(*item.sharedFolderId, groups.folders.size());
        if (added) groups.folders.emplace_back();
        groups.folders[found->second].push_back(item);
    }
    return groups;
}

std::map<std::int64_t, std::string> sharedItemCategoriesV5(const Json& document)
{
    std::map<std::int64_t, std::string> categories;
    const Json* list = jsonFind(document, "proSharedItemsPrivateData");
    if (!list || !list->is_array()) return categories;
    for (const Json& entry : *list) {
        const Json* value = entry.is_object() ? jsonFind(entry, "value") : nullptr;
        if (!value || !value->is_object()) continue;
        const Json* remoteId = jsonFind(*value, "remoteId");
        const Json* categoryId = jsonFind(*value, "categoryId");
        if (!remoteId || !categoryId) continue;
        // Ids are first brought to text, then read as a number for the item and kept as text for
        // the category, which is the key type of folderIds.
        std::optional<std::string> remote = forceTidToStringOrNull(*remoteId);
        std::optional<std::string> category = forceTidToStringOrNull(*categoryId);
        if (!remote || !category) continue;
        try {
            // std::stoll raises on text that does not start with a number and on one beyond its
            // range; the empty handler then skips this entry alone. try_emplace does not overwrite
            // an id already present.
            categories.try_emplace(std::stoll(*remote), *category);
        } catch (const std::exception&) {
        }
    }
    return categories;
}

QCoro::Task<std::vector<std::int64_t>>
transformNonMigratedSharedItemsToSharedVaults(std::vector<DecryptedSharedItemV5> items, ProVaultApiV5* api,
                                              SharedItemsMigrationV5* migration)
{
    // Items already migrated are dropped by the grouping, so a restarted run goes on with the
    // rest.
    const SharedItemGroupsV5 groups = groupNonMigratedSharedItems(items);
    auto grouped = logTransformStep("grouped shared items OK");
    co_await std::move(grouped);
    std::vector<std::int64_t> migrated;
    auto startingSingles = logTransformStep("will start migration for " +
                                            std::to_string(groups.singles.size()) + " sharedItems");
    co_await std::move(startingSingles);
    for (const DecryptedSharedItemV5& item : groups.singles) {
        std::string name = item.name;
        // An account without a name can take one from its address or the default text; a code has
        // no address and keeps its name as it is.
        if (item.type != ProSharedItemTypeV5::singleCode)
            name = getNonEmptyName(std::string_view(item.name), asView(item.url), "Coffre-fort partagé");
        std::vector<DecryptedSharedItemV5> alone{item};
        auto making = makeSharedVault(std::move(alone), std::move(name), true, api, migration);
        const std::int64_t sharedVaultId = co_await std::move(making);
        // Two lookups lead to the folder: with item 5 in category "12" and "12" mapped to folder
        // F, the new vault is placed in F. If either step finds nothing, no placement is recorded.
        auto category = migration->itemCategories.find(item.id);
        auto folder = category == migration->itemCategories.end()
                          ? migration->folderIds.end()
                          : migration->folderIds.find(category->second);
        if (folder != migration->folderIds.end()) {
            migration->placements[sharedVaultId] = folder->second;
            if (migration->keepPlacements) {
                // Receives the whole table by value, not just the new entry, so whoever keeps it
                // can replace what was kept before. A failure here leaves the item unmarked.
                auto keeping = migration->keepPlacements(migration->placements);
                co_await std::move(keeping);
            }
        }
        std::vector<std::int64_t> ids{item.id};
        auto marking = markMigrated(api, std::move(ids), &migrated);
        co_await std::move(marking);
    }
    auto startingFolders =
        logTransformStep("starting migration for " + std::to_string(groups.folders.size()) + " vaults");
    co_await std::move(startingFolders);
    for (const std::vector<DecryptedSharedItemV5>& group : groups.folders) {
        // The vault is named after the folder name of the group's first item; a different name on
        // a later item of the same folder id is not looked at.
        std::string name = group.front().sharedFolderName.value_or("Dossier partagé");
        auto making = makeSharedVault(group, std::move(name), false, api, migration);
        co_await std::move(making);
        std::vector<std::int64_t> ids;
        for (const DecryptedSharedItemV5& item : group)
            ids.push_back(item.id);
        // The items of a folder are marked in one request after their common vault is complete, so
        // a stop before it leaves the whole folder to be done again.
        auto marking = markMigrated(api, std::move(ids), &migrated);
        co_await std::move(marking);
        auto finished = logTransformStep("finished migrationg for shared vault");
        co_await std::move(finished);
    }
    // Comes last and is reached only when every vault was made. The user's copies of the vaults
    // created above are already sealed with the new key and need nothing here.
    auto rekeying = migrateOldSharedVaultKeys(api, migration);
    co_await std::move(rekeying);
    co_return migrated;
}

} // namespace lockwren
