/*
 * Turns the JSON of a professional vault's document into records and back. Reading goes in a fixed
 * order: key pair and counter, then the lists and the placement map, then the counter is lifted
 * over the ids held, and last the duplicate ids are repaired with numbers drawn from that counter.
 * Writing lays the known keys over what was kept of the object read. The JSON form carries the
 * lists, while the text form takes the same top level with nulls in their place and writes each
 * list straight into the string.
 */
#include "core/features/pro_vault/raw_pro_vault_content.h"

#include "core/features/pro_vault/document_json.h"
#include "core/model/record_support.h"
#include "core/model/same_id_repair.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lockwren {

namespace {

constexpr std::string_view kDocumentName = "RawProVaultContent";
// The same names serve reading, writing and the comparisons in toJsonText, so a key cannot be read
// under one spelling and written under another.
constexpr std::string_view kSharingKeyPair = "sharingKeyPair";
constexpr std::string_view kLastElementIndex = "lastElementIndex";
constexpr std::string_view kDeviceKeys = "devicePasswordBackupPublicKeyList";
constexpr std::string_view kCreditCards = "creditCardList";
constexpr std::string_view kIbans = "ibanList";
constexpr std::string_view kFolders = "folderList";
constexpr std::string_view kSecureCodes = "secureCodeList";
constexpr std::string_view kInternetAccounts = "internetAccountList";
constexpr std::string_view kConnectorAccounts = "connectorAccountList";
constexpr std::string_view kPasswordHistory = "passwordHistory";
constexpr std::string_view kSharedVaultParentMap = "sharedVaultParentMap";

// A missing key and an explicit null both give no value, for which topLevel generates null; an
// empty object gives an empty map, for which it generates an empty object.
std::optional<OrderedTextMap> readParentMap(const record_support::Reader& read, const Json& json)
{
    const Json* value = jsonFind(json, kSharedVaultParentMap);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_object()) read.fail(kSharedVaultParentMap, "an object of texts or null");
    OrderedTextMap map;
    map.reserve(value->size());
    for (const auto& [key, folder] : value->get_ref<const Json::object_t&>()) {
        if (!folder.is_string()) read.fail(kSharedVaultParentMap, "an object of texts or null");
        map.emplace_back(key, folder.get<std::string>());
    }
    return map;
}

} // namespace

DevicePasswordBackupPublicKey DevicePasswordBackupPublicKey::fromJson(const Json& json)
{
    const record_support::Reader read(json, "DevicePasswordBackupPublicKey");
    // Both members are texts, so the order here must follow the struct: swapped values would still
    // compile.
    return {read.text("deviceId"), read.text("publicKey")};
}

Json DevicePasswordBackupPublicKey::toJson() const
{
    return Json{{"deviceId", deviceId}, {"publicKey", publicKey}};
}

RawProVaultContent::RawProVaultContent(Base64KeyPair sharingKeyPair, std::int64_t lastElementIndex,
                                       Json loadedJson)
    : sharingKeyPair_(std::move(sharingKeyPair)), lastElementIndex_(lastElementIndex),
      loadedJson_(std::move(loadedJson))
{}

RawProVaultContent RawProVaultContent::fromJson(const Json& json)
{
    namespace dj = document_json;
    const record_support::Reader read(json, kDocumentName);
    const Json& keyPairJson = read.object(kSharingKeyPair);
    // Optional so that the pair can be made inside the try block and moved out after it. A pair
    // rejected with std::invalid_argument is reported as a read failure of its key.
    std::optional<Base64KeyPair> keyPair;
    try {
        keyPair = Base64KeyPair::fromJson(keyPairJson);
    } catch (const std::invalid_argument&) {
        read.fail(kSharingKeyPair, "a key pair object");
    }
    // The names are the eleven that topLevel writes. A key added there belongs in this list too,
    // since loadedJson_ is meant to keep values only for keys this document does not write.
    RawProVaultContent document(
        std::move(*keyPair), read.integer(kLastElementIndex),
        keptLoadedKeys(json, {kSharingKeyPair, kLastElementIndex, kDeviceKeys, kCreditCards, kIbans, kFolders,
                              kSecureCodes, kInternetAccounts, kConnectorAccounts, kPasswordHistory,
                              kSharedVaultParentMap}));
    document.devicePasswordBackupPublicKeyList_ =
        dj::readList<DevicePasswordBackupPublicKey>(read, kDeviceKeys);
    Lists& lists = document.lists_;
    lists.creditCardList.assign(dj::readList<CreditCardDTO>(read, kCreditCards));
    lists.ibanList.assign(dj::readList<IbanDTO>(read, kIbans));
    lists.folderList.assign(dj::readList<FolderDTO>(read, kFolders));
    lists.secureCodeList.assign(dj::readList<SecureCodeDTO>(read, kSecureCodes));
    lists.internetAccountList.assign(dj::readList<InternetAccountDTO>(read, kInternetAccounts));
    lists.connectorAccountList.assign(dj::readList<ConnectorAccountDTO>(read, kConnectorAccounts));
    lists.passwordHistory.assign(dj::readList<PasswordHistoryEntry>(read, kPasswordHistory));
    document.sharedVaultParentMap_ = readParentMap(read, json);

    // Before the repair, so that the ids it hands out are above every id held.
    document.lastElementIndex_ = dj::counterCoveringIds(
        document.lastElementIndex_, lists.creditCardList.records(), lists.ibanList.records(),
        lists.folderList.records(), lists.secureCodeList.records(), lists.internetAccountList.records(),
        lists.connectorAccountList.records());
    // Codes first, then accounts: each copy kept under a new identifier advances the counter.
    const NextElementID next = [&document] { return document.nextElementID(); };
    // Example: with a stored counter of 5 and a folder under id 9, the counter by now covers 9, so
    // a secure code copy that needs a new id gets a number above 9, and an account repaired
    // afterwards a higher one still.
    lists.secureCodeList.assign(fixSameIdInSecureCodeList(lists.secureCodeList.records(), next));
    lists.internetAccountList.assign(
        fixSameIdInInternetAccountList(lists.internetAccountList.records(), next));
    return document;
}

RawProVaultContent RawProVaultContent::empty(std::string deviceId, std::string devicePasswordBackupPublicKey,
                                             Base64KeyPair sharingKeyPair)
{
    RawProVaultContent document(std::move(sharingKeyPair), 0, Json::object());
    document.devicePasswordBackupPublicKeyList_.push_back(
        {std::move(deviceId), std::move(devicePasswordBackupPublicKey)});
    // Present but empty, so that a new vault is written with an object here and not with null.
    document.sharedVaultParentMap_ = OrderedTextMap{};
    return document;
}

Json RawProVaultContent::topLevel(bool withLists) const
{
    namespace dj = document_json;
    // Serves the seven element lists only. The device keys are written in full either way, because
    // toJsonText has no branch of its own for them.
    const auto list = [withLists](const auto& records) {
        return withLists ? dj::writeList(records) : Json();
    };
    Json generated = Json::object();
    dj::append(generated, kSharingKeyPair, sharingKeyPair_.toJson());
    dj::append(generated, kLastElementIndex, lastElementIndex_);
    dj::append(generated, kDeviceKeys, dj::writeList(devicePasswordBackupPublicKeyList_));
    dj::append(generated, kCreditCards, list(lists_.creditCardList.records()));
    dj::append(generated, kIbans, list(lists_.ibanList.records()));
    dj::append(generated, kFolders, list(lists_.folderList.records()));
    dj::append(generated, kSecureCodes, list(lists_.secureCodeList.records()));
    dj::append(generated, kInternetAccounts, list(lists_.internetAccountList.records()));
    dj::append(generated, kConnectorAccounts, list(lists_.connectorAccountList.records()));
    dj::append(generated, kPasswordHistory, list(lists_.passwordHistory.records()));
    // Stays null when the document has no map, which keeps that case apart from an empty one.
    Json parentMap(nullptr);
    if (sharedVaultParentMap_) {
        parentMap = Json::object();
        for (const auto& [sharedVaultId, folderId] : *sharedVaultParentMap_)
            dj::append(parentMap, sharedVaultId, folderId);
    }
    dj::append(generated, kSharedVaultParentMap, std::move(parentMap));
    return rawProVaultContentMergeMaps(loadedJson_, std::move(generated));
}

Json RawProVaultContent::toJson() const
{
    return topLevel(true);
}

std::string RawProVaultContent::toJsonText() const
{
    namespace dj = document_json;
    const Json top = topLevel(false);
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : top.get_ref<const Json::object_t&>()) {
        if (!first) text += ',';
        first = false;
        text += Json(key).dump();
        text += ':';
        // Each list that topLevel leaves null needs its branch here; without one, the last branch
        // would write null in place of the records. That last branch handles the key pair, the
        // counter, the device keys, the placement map and the keys kept from the object read.
        if (key == kCreditCards)
            dj::writeListText(text, lists_.creditCardList.records());
        else if (key == kIbans)
            dj::writeListText(text, lists_.ibanList.records());
        else if (key == kFolders)
            dj::writeListText(text, lists_.folderList.records());
        else if (key == kSecureCodes)
            dj::writeListText(text, lists_.secureCodeList.records());
        else if (key == kInternetAccounts)
            dj::writeListText(text, lists_.internetAccountList.records());
        else if (key == kConnectorAccounts)
            dj::writeListText(text, lists_.connectorAccountList.records());
        else if (key == kPasswordHistory)
            dj::writeListText(text, lists_.passwordHistory.records());
        else
            text += value.dump();
    }
    text += '}';
    return text;
}

std::string RawProVaultContent::nextElementID()
{
    // The member is assigned only after nextCounter returns, so an overflow error leaves the
    // counter as it was. Example: at 41 it stores 42 and the id returned is "42".
    lastElementIndex_ = document_json::nextCounter(lastElementIndex_);
    return std::to_string(lastElementIndex_);
}

} // namespace lockwren
