#pragma once

// The decrypted content of a personal vault of the previous major version, read leniently: an
// unreadable item is reported and its slot holds nothing, while a few structural faults make the
// whole content unreadable (PersoDataV5Json::fromMap throws JsonReadError).

#include "core/utils/json_value.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// A list key: nothing when the key holds no array; one slot per element otherwise.
template <typename T> using V5List = std::optional<std::vector<std::optional<T>>>;

// Identifier readers: a string as it is; forceTidToString gives any other non-null value its text
// form (null fails); forceTidToStringOrNull turns only integers into digits.
std::string forceTidToString(const Json& value);
std::optional<std::string> forceTidToStringOrNull(const Json& value);

// Whether a document identifier may be part of a file name: letters, digits, "_" and "-" only.
bool isSafeDocumentId(const std::string& id);

struct NAccountValue {
    bool isPartnerAccount = false;
    std::optional<std::string> displayedName, url, login, password, note, categoryId;
    std::optional<std::vector<Json>> data;
    static NAccountValue fromMap(const Json& object);
    // A failure is reported and costs only the value.
    static std::optional<NAccountValue> fromMapOrNull(const Json& object);
};
struct NAccount {
    std::string id;
    std::optional<NAccountValue> value;
};

struct NSingleCodeValue {
    std::optional<std::string> categoryId, displayedName, code, note;
    static NSingleCodeValue fromMap(const Json& object);
    // A failure is reported and costs only the value.
    static std::optional<NSingleCodeValue> fromMapOrNull(const Json& object);
};
struct NSingleCode {
    std::string id;
    std::optional<NSingleCodeValue> value;
};

struct NCategorie {
    std::string id;
    std::string value;
};

struct BankCardValue {
    std::optional<std::string> cardTitle, number, nameOnCard, expiryDate, securityCode, postalCode;
};
struct NBankCard {
    std::string id;
    std::optional<BankCardValue> value;
};

struct IbanValue {
    std::optional<std::string> title, iban, bic, holderName;
};
struct NIban {
    std::string id;
    std::optional<IbanValue> value;
};

struct NDocumentValue {
    std::optional<std::string> title;
};
// The identifier is safe for a file name (isSafeDocumentId), or the item is unreadable.
struct NDocument {
    std::string id;
    std::optional<NDocumentValue> value;
};

struct DeviceValue {
    std::optional<std::string> name, appVersion, revocationDate;
};
struct NDevice {
    std::int64_t id = 0;
    std::optional<DeviceValue> value;
};

struct TrustedContactSyncMaterial {
    std::optional<std::string> syncId, syncCode, syncSecretKey;
};
struct NTrustedContactValue {
    std::optional<std::string> name;
    std::optional<TrustedContactSyncMaterial> syncMaterials;
};
struct NTrustedContact {
    std::string id;
    std::optional<NTrustedContactValue> value;
};

// A backup entry, kept as its JSON object.
struct NBackup {
    Json value;
};

// A personal data record (first name, e-mail, ...): its value as partner account data carries it,
// a text or an object with that kind's keys in their order.
struct NProfileItem {
    std::string id;
    std::optional<Json> value;
};

struct NSyncMaterials {
    std::optional<std::string> syncId, syncCode, syncSecretKey;
    std::int64_t thisDeviceId = 0;
    std::int64_t nextId = 0;
};

// Changes the previous version had not yet sent. An absent key is nothing; "v" holds JSON null
// when the key is there with null.
struct V5AddEvent {
    std::optional<std::string> l, i;
    std::optional<Json> v;
};
struct V5EditEvent {
    std::optional<std::string> l, i;
    std::optional<Json> v;
    std::int64_t t = 0;
};
// A changed account field; "v" is {"value": <the new text>} (or null).
struct V5AccEvent {
    std::optional<std::string> k, i;
    std::optional<Json> v;
};
struct ToSyncQueue {
    std::optional<std::vector<V5AddEvent>> add;
    std::optional<std::vector<V5EditEvent>> edit;
    std::optional<std::vector<V5AccEvent>> acc;
};

struct PersoDataV5Json {
    V5List<NProfileItem> firstnames, lastnames, emails, phoneNumbers, dateOfBirths, postalAddresses;
    V5List<NBankCard> bankCards;
    V5List<NIban> ibans;
    V5List<NDocument> documents;
    V5List<NCategorie> categories;
    V5List<NSingleCode> singleCodes;
    V5List<NAccount> accounts;
    std::optional<std::string> bigStuffAesKey;
    std::optional<NSyncMaterials> syncMaterials;
    V5List<NDevice> devices;
    std::optional<ToSyncQueue> toSyncQueue;
    V5List<NTrustedContact> trustedContacts;
    V5List<NBackup> backups;

    static PersoDataV5Json fromMap(const Json& object);
};

} // namespace lockwren
