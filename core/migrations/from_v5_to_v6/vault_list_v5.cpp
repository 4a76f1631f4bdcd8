/*
 * Reads, changes and publishes the vault list that the previous major version left in "USERS". The
 * text is decoded into entries, free functions return a changed copy of them, and the result is
 * encoded and written back before watchers see it. The class adds the queue lock, the file access
 * and the keychain clean-up around those functions. `raw_` holds the list as last read or written
 * and is the starting point of every change, so useSources and a successful fetchVaultList have to
 * come first.
 */
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/fire_and_forget.h"
#include "plugin/core_platform_interface/lockwren_keychain.h"
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>

namespace lockwren {

namespace {

constexpr const char* kListFileName = "USERS";

// A missing or null flag reads as false. Only a present value of another type, such as 1 or
// "true", is an error.
bool readV5Flag(const Json& object, std::string_view key)
{
    const Json* value = jsonFind(object, key);
    if (value == nullptr || value->is_null()) return false;
    if (!value->is_boolean())
        throw JsonReadError(std::string("USERS: ") + std::string(key) + " is not a boolean");
    return value->get<bool>();
}

// Stricter than readV5Flag: a missing key, a null and a value of another type all throw.
const Json& readV5Object(const Json& object, std::string_view key)
{
    const Json* value = jsonFind(object, key);
    if (value == nullptr || !value->is_object())
        throw JsonReadError(std::string("USERS: ") + std::string(key) + " is not an object");
    return *value;
}

// One template serves both kinds of entry, which need only have these three fields under the same
// names.
template <typename Entry> void readV5Flags(const Json& object, Entry& entry)
{
    entry.hasBeenMigrated = readV5Flag(object, "hasBeenMigrated");
    entry.hasBeenReMigrated = readV5Flag(object, "hasBeenReMigrated");
    entry.hasBeenReReMigrated = readV5Flag(object, "hasBeenReReMigrated");
}

template <typename Entry> void writeV5Flags(Json& object, const Entry& entry)
{
    object["hasBeenMigrated"] = entry.hasBeenMigrated;
    object["hasBeenReMigrated"] = entry.hasBeenReMigrated;
    object["hasBeenReReMigrated"] = entry.hasBeenReReMigrated;
}

VaultDescriptionV5 readV5Entry(const Json& object)
{
    if (!object.is_object()) throw JsonReadError("USERS: an entry is not an object");
    const Json* type = jsonFind(object, "type");
    // Only the exact text "PRO" selects the professional form. A missing type, a type that is not
    // text and an unknown one are all read as a personal entry, and writeV5Entry then gives them
    // the type "DEFAULT".
    if (type == nullptr || !type->is_string() || type->get<std::string>() != "PRO") {
        PersoVaultPublicDescriptionV5 perso{.id = readJsonInt64(object, "id"),
                                            .name = readJsonText(object, "name")};
        readV5Flags(object, perso);
        return perso;
    }
    ProVaultPublicDescriptionV5 pro;
    pro.id = readJsonInt64(object, "id");
    pro.deviceId = readJsonText(object, "deviceId");
    pro.email = readJsonText(object, "email");
    const Json& config = readV5Object(object, "config");
    pro.displayName = readJsonText(config, "displayName");
    pro.isSetupV2 = readV5Flag(config, "isSetupV2");
    pro.serverUrl = readJsonText(object, "serverUrl");
    const Json& metadata = readV5Object(object, "deviceMetadata");
    pro.deviceName = readJsonText(metadata, "deviceName");
    pro.osVersion = readJsonText(metadata, "osVersion");
    pro.appVersion = readJsonText(metadata, "appVersion");
    // The set-up is kept as JSON text and not interpreted. A missing or null value leaves the text
    // empty, which means "none" to the rest of the code, while an empty object becomes "{}" and so
    // counts as a set-up.
    if (const Json* oidc = jsonFind(object, "oidcConfig"); oidc != nullptr && !oidc->is_null()) {
        if (!oidc->is_object()) throw JsonReadError("USERS: oidcConfig is not an object");
        pro.oidcConfigJson = oidc->dump();
    }
    readV5Flags(object, pro);
    return pro;
}

// Writes the keys that readV5Entry takes, so another key found in the file is not carried over by
// a rewrite. Flags that were absent come back as an explicit false.
Json writeV5Entry(const VaultDescriptionV5& entry)
{
    Json object = Json::object();
    if (const auto* perso = std::get_if<PersoVaultPublicDescriptionV5>(&entry)) {
        object["id"] = perso->id;
        object["name"] = perso->name;
        object["type"] = "DEFAULT";
        writeV5Flags(object, *perso);
        return object;
    }
    const auto& pro = std::get<ProVaultPublicDescriptionV5>(entry);
    object["id"] = pro.id;
    object["deviceId"] = pro.deviceId;
    object["type"] = "PRO";
    object["email"] = pro.email;
    Json config = Json::object();
    config["displayName"] = pro.displayName;
    config["isSetupV2"] = pro.isSetupV2;
    object["config"] = std::move(config);
    object["serverUrl"] = pro.serverUrl;
    Json metadata = Json::object();
    metadata["deviceName"] = pro.deviceName;
    metadata["osVersion"] = pro.osVersion;
    metadata["appVersion"] = pro.appVersion;
    object["deviceMetadata"] = std::move(metadata);
    // The text is parsed again so that it nests as an object and not as a quoted string. An empty
    // text is not valid JSON, hence the separate null, which reads back as empty.
    object["oidcConfig"] = pro.oidcConfigJson.empty() ? Json(nullptr) : parseJson(pro.oidcConfigJson);
    writeV5Flags(object, pro);
    return object;
}

std::int64_t entryId(const VaultDescriptionV5& entry)
{
    return std::visit([](const auto& e) { return e.id; }, entry);
}

bool usesOidcCache(const VaultDescriptionV5& entry)
{
    const auto* pro = std::get_if<ProVaultPublicDescriptionV5>(&entry);
    return pro != nullptr && !pro->oidcConfigJson.empty();
}

// Both arguments are taken by value because deleteVaultV5 starts this coroutine without awaiting
// it: references to the caller's locals could dangle once it suspends.
QCoro::Task<void> deleteKeychainItemIgnoringFailure(std::function<QCoro::Task<void>(std::string)> remove,
                                                    std::string key)
{
    try {
        co_await remove(std::move(key));
    } catch (...) {
        // A leftover item of the previous version is harmless; the list no longer names it.
    }
}

QCoro::Task<void> deleteWithPlatformKeychain(std::string key)
{
    co_await LockWrenKeychain::deleteKeychainItem(std::move(key), true);
}

// Presence means that a value came back; the value itself is dropped.
QCoro::Task<bool> hasPlatformKeychainItem(std::string key)
{
    const KeychainGetResult answer = co_await LockWrenKeychain::getKeychainItem(std::move(key));
    co_return answer.itemValue.has_value();
}

} // namespace

// All or nothing: one unreadable entry throws out of readV5Entry and no partial list is returned.
// An empty array is a valid, empty list.
VaultListV5Entries decodeVaultListV5(std::string_view text)
{
    const Json document = parseJson(text);
    if (!document.is_array()) throw JsonReadError("USERS: not an array");
    VaultListV5Entries entries;
    entries.reserve(document.size());
    for (const Json& object : document)
        entries.push_back(readV5Entry(object));
    return entries;
}

// An empty list becomes "[]", so the file still decodes after the last vault has been deleted.
std::string encodeVaultListV5(const VaultListV5Entries& entries)
{
    Json document = Json::array();
    for (const auto& entry : entries)
        document.push_back(writeV5Entry(entry));
    return document.dump();
}

// Works on a copy, so the caller's list is still intact if the write that follows fails. An `id`
// that matches nothing gives back an equal list.
VaultListV5Entries markedAsMigrated(const VaultListV5Entries& entries, std::int64_t id)
{
    VaultListV5Entries next = entries;
    for (auto& entry : next) {
        if (entryId(entry) != id) continue;
        if (auto* perso = std::get_if<PersoVaultPublicDescriptionV5>(&entry)) {
            // A personal entry gets all three flags, a professional one only the first. Flags of
            // false, true, false thus become true, true, true here but true, false, false in the
            // other branch. Either way one flag is set, which takes the entry out of the keychain
            // check.
            perso->hasBeenMigrated = perso->hasBeenReMigrated = perso->hasBeenReReMigrated = true;
        } else {
            auto& pro = std::get<ProVaultPublicDescriptionV5>(entry);
            pro.hasBeenMigrated = true;
            pro.hasBeenReMigrated = pro.hasBeenReReMigrated = false;
            // From here on usesOidcCache is false for this entry: it no longer holds on to the
            // shared "oidcCache" item, and deleting it no longer removes that item.
            pro.oidcConfigJson.clear();
        }
    }
    return next;
}

VaultListV5Entries withEmail(const VaultListV5Entries& entries, std::int64_t id, const std::string& email)
{
    VaultListV5Entries next = entries;
    for (auto& entry : next) {
        if (entryId(entry) != id) continue;
        auto* pro = std::get_if<ProVaultPublicDescriptionV5>(&entry);
        // Thrown while only the copy has been touched, so updateEmail fails with the file and
        // `raw_` unchanged.
        if (pro == nullptr) throw std::invalid_argument("Only a professional entry has an e-mail address");
        pro->email = email;
        // The sign-on set-up does not outlive a change of address; the next write stores it as
        // null.
        pro->oidcConfigJson.clear();
    }
    return next;
}

VaultListV5Entries withoutVault(const VaultListV5Entries& entries, std::int64_t id)
{
    VaultListV5Entries next;
    for (const auto& entry : entries) {
        if (entryId(entry) != id) next.push_back(entry);
    }
    return next;
}

std::vector<std::string> keychainItemsToDelete(const VaultListV5Entries& before, std::int64_t id)
{
    // The closing dot keeps ids apart: "user1." is not the beginning of "user12.PASSWORD".
    const std::string prefix = "user" + std::to_string(id) + ".";
    std::vector<std::string> items{prefix + "PASSWORD", prefix + "accessCode",
                                   prefix + "passwordBackupPrivateKey", prefix + "devicePrivateKey",
                                   prefix + "keySalt"};
    // Needs the list from before the deletion, as the deleted entry's own set-up counts. If vaults
    // 1 and 2 both have one, deleting 1 sets both flags and the cache stays; if only vault 1 has
    // one, `remainingUser` stays false and the cache goes too.
    bool deletedUser = false;
    bool remainingUser = false;
    for (const auto& entry : before) {
        if (!usesOidcCache(entry)) continue;
        (entryId(entry) == id ? deletedUser : remainingUser) = true;
    }
    if (deletedUser && !remainingUser) items.emplace_back("oidcCache");
    items.push_back(prefix + "AES_KEY");
    return items;
}

// The defaults are filled in here so that later code can call both functions without testing them.
// Until this has run, fetchVaultList returns without reading and listFile throws.
void VaultListV5::useSources(VaultListV5Sources sources)
{
    if (!sources.deleteKeychainItem) sources.deleteKeychainItem = deleteWithPlatformKeychain;
    if (!sources.hasKeychainItem) sources.hasKeychainItem = hasPlatformKeychainItem;
    sources_ = std::move(sources);
}

QCoro::Task<QString> VaultListV5::listFile() const
{
    if (!sources_) throw std::logic_error("The previous version's files are not set");
    co_return co_await sources_->files.getV5File(kListFileName);
}

QCoro::Task<void> VaultListV5::fetchVaultList()
{
    if (!sources_) co_return;
    // The guard lives until the coroutine ends, so the queue stays locked across each wait below
    // and no rewrite can come between the read and `raw_`.
    auto guard = co_await queue_.lock();
    // The bare name is what the error report shows if finding the real path is itself what fails.
    QString path = QString::fromLatin1(kListFileName);
    try {
        path = co_await listFile();
        const std::optional<QByteArray> content = readWholeFile(path);
        // Without a file `raw_` is not set, so after a first read wasRead() stays false and the
        // change methods throw.
        if (!content) co_return;
        VaultListV5Entries entries =
            decodeVaultListV5(std::string_view(content->constData(), content->size()));
        // Set only once the whole text has decoded, and before the value, so whoever reacts to the
        // new value finds the list ready for changes.
        raw_ = entries;
        setValue(std::move(entries));
    } catch (const std::exception&) {
        // The application still starts: the previous version's vaults are only not offered.
        auto error = ReadFileException(path.toStdString(), ExceptionError(std::current_exception()));
        reportWithoutWaiting(std::make_exception_ptr(error));
    }
}

// The caller must hold `queue_`. Encoding and saving come before `raw_` is replaced, so an
// exception from either leaves the kept list as it was.
QCoro::Task<void> VaultListV5::writeList(VaultListV5Entries next)
{
    const QString path = co_await listFile();
    const std::string text = encodeVaultListV5(next);
    saveFileAtomically(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    raw_ = std::move(next);
}

QCoro::Task<void> VaultListV5::markVaultAsMigrated(std::int64_t id)
{
    auto guard = co_await queue_.lock();
    if (!raw_) throw std::logic_error("The previous version's vault list was not read");
    VaultListV5Entries next = markedAsMigrated(*raw_, id);
    co_await writeList(std::move(next));
    // `next` was moved into writeList, so the kept list is the one to publish.
    publish(*raw_);
}

QCoro::Task<void> VaultListV5::updateEmail(std::int64_t id, std::string email)
{
    auto guard = co_await queue_.lock();
    if (!raw_) throw std::logic_error("The previous version's vault list was not read");
    VaultListV5Entries next = withEmail(*raw_, id, email);
    co_await writeList(std::move(next));
    publish(*raw_);
}

QCoro::Task<void> VaultListV5::deleteVaultV5(std::int64_t id)
{
    auto guard = co_await queue_.lock();
    if (!raw_) throw std::logic_error("The previous version's vault list was not read");
    // Worked out before writeList, after which `raw_` no longer contains the entry.
    const std::vector<std::string> items = keychainItemsToDelete(*raw_, id);
    VaultListV5Entries next = withoutVault(*raw_, id);
    // The list goes first: if a later step fails, what remains is files that no entry names, and
    // not an entry whose files are gone.
    co_await writeList(std::move(next));
    const std::string prefix = "user" + std::to_string(id) + ".";
    co_await sources_->files.deleteAllFilesStartingWith(prefix, false);
    for (const std::string& key : items)
        fireAndForget(deleteKeychainItemIgnoringFailure(sources_->deleteKeychainItem, key));
    publish(*raw_);
}

QCoro::Task<bool> VaultListV5::hasAnyMissingKeychainItemOnWindows()
{
    if (!sources_ || !sources_->checksKeychainItems || !raw_) co_return false;
    // A copy, because this method does not take the queue: a rewrite may replace `raw_` while a
    // keychain answer is awaited, which would invalidate the loop's iterators.
    const VaultListV5Entries entries = *raw_;
    for (const auto& entry : entries) {
        const bool untouched = std::visit(
            [](const auto& e) {
                return !e.hasBeenMigrated && !e.hasBeenReMigrated && !e.hasBeenReReMigrated;
            },
            entry);
        if (!untouched) continue;
        // One item stands for each kind of vault: personal vault 3 is checked by "user3.keySalt",
        // professional vault 3 by "user3.devicePrivateKey". The first missing item ends the
        // search.
        const std::string key =
            "user" + std::to_string(entryId(entry)) +
            (std::holds_alternative<PersoVaultPublicDescriptionV5>(entry) ? ".keySalt" : ".devicePrivateKey");
        auto ask = sources_->hasKeychainItem(key);
        if (!co_await std::move(ask)) co_return true;
    }
    co_return false;
}

} // namespace lockwren
