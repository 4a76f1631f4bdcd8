/*
 * Turns the JSON of an old personal vault into typed structs. Control enters at
 * PersoDataV5Json::fromMap, which takes the top-level keys one after another and hands the list
 * keys to readV5List together with a reader for one item. Readers signal trouble by throwing, and
 * the place that catches decides the cost: readLenient loses one value, readV5List loses one item,
 * and what neither catches leaves fromMap and loses the whole content. Moving a read into or out
 * of one of those try blocks therefore changes what survives a damaged vault. The functions share
 * no state; the result is built in a local object and returned only when the last key has been
 * read.
 */
#include "core/migrations/from_v5_to_v6/perso_data_v5.h"

#include "core/errors/error_reporter.h"

#include <functional>
#include <utility>

namespace lockwren {

namespace {

using OptText = std::optional<std::string>;

OptText v5Text(const Json& object, std::string_view key)
{
    return readJsonOptionalText(object, key);
}

// "value" when it is an object; anything else counts as absent.
const Json* v5ValueObject(const Json& item)
{
    const Json* value = jsonFind(item, "value");
    return value != nullptr && value->is_object() ? value : nullptr;
}

// The strict counterpart of v5ValueObject: a missing or non-object member throws here instead of
// giving null. Called from an item reader, that empties the item's slot in the list.
const Json& v5RequiredObject(const Json& item, std::string_view key)
{
    const Json* value = jsonFind(item, key);
    if (value == nullptr || !value->is_object()) throw JsonReadError(std::string(key) + " is not an object");
    return *value;
}

// The "id" of an item by forceTidToString; an absent one fails like null.
std::string v5ItemId(const Json& item)
{
    const Json* id = jsonFind(item, "id");
    return forceTidToString(id != nullptr ? *id : Json());
}

// Call this only from inside a catch block: std::current_exception gives a null pointer when no
// exception is being handled.
void reportItemFailure()
{
    reportWithoutWaiting(std::current_exception());
}

// A list key read with `readItem` per element: nothing for a key without an array; an element
// that is not an object makes the whole content unreadable; a failing item is reported and null.
template <typename T>
V5List<T> readV5List(const Json& data, std::string_view key, const std::function<T(const Json&)>& readItem)
{
    // A missing key and a key holding something other than an array both give no list, while an
    // empty array gives a list with no slots.
    const Json* list = jsonFind(data, key);
    if (list == nullptr || !list->is_array()) return std::nullopt;
    std::vector<std::optional<T>> items;
    items.reserve(list->size());
    for (const Json& element : *list) {
        // This check stands outside the try on purpose of effect: the exception passes through to
        // the caller of fromMap, whereas a throw from readItem below costs one slot.
        if (!element.is_object()) throw JsonReadError(std::string(key) + ": an element is not an object");
        try {
            // readItem finishes before the vector is touched, so a failure adds nothing here and
            // the handler adds the one empty slot. Slots thus keep the positions of the array: a
            // good, a bad and a good element give three slots, the middle one empty.
            items.emplace_back(readItem(element));
        } catch (const std::exception&) {
            reportItemFailure();
            items.emplace_back(std::nullopt);
        }
    }
    return items;
}

// A value whose failure costs only the value (accounts, codes): reported, then null.
template <typename T> std::optional<T> readLenient(const Json& value, T (*read)(const Json&))
{
    try {
        return read(value);
    } catch (const std::exception&) {
        reportItemFailure();
        return std::nullopt;
    }
}

// Nothing can come back for two reasons: the item has no "value" object, which goes unreported, or
// `read` threw, which readLenient reports.
template <typename T> std::optional<T> readLenientValue(const Json& item, T (*read)(const Json&))
{
    const Json* value = v5ValueObject(item);
    if (value == nullptr) return std::nullopt;
    return readLenient(*value, read);
}

NProfileItem readTextProfile(const Json& item)
{
    NProfileItem read{.id = readJsonText(item, "id")};
    // Without a text the record keeps its id and its value stays unset, which differs from a value
    // holding JSON null.
    if (OptText text = v5Text(item, "value")) read.value = Json(*text);
    return read;
}

// The returned reader owns the vector but not the characters its views point to. The keys must
// outlive the reader, as the string literals passed by fromMap do.
std::function<NProfileItem(const Json&)> objectProfileReader(std::vector<std::string_view> keys)
{
    return [keys = std::move(keys)](const Json& item) {
        NProfileItem read{.id = readJsonText(item, "id")};
        if (const Json* value = v5ValueObject(item)) {
            Json written = Json::object();
            for (std::string_view key : keys) {
                OptText text = v5Text(*value, key);
                // A key without a text is written as null rather than skipped, so the object has
                // the full set of keys. With the keys "postalCode" and "city" and only a city
                // "Lyon" present, the result holds a null postalCode and "Lyon".
                written[std::string(key)] = text ? Json(*text) : Json(nullptr);
            }
            read.value = std::move(written);
        }
        return read;
    };
}

TrustedContactSyncMaterial readContactSyncMaterial(const Json& object)
{
    return {.syncId = v5Text(object, "syncId"),
            .syncCode = v5Text(object, "syncCode"),
            .syncSecretKey = v5Text(object, "syncSecretKey")};
}

NSyncMaterials readSyncMaterials(const Json& object)
{
    return {.syncId = v5Text(object, "syncId"),
            .syncCode = v5Text(object, "syncCode"),
            .syncSecretKey = v5Text(object, "syncSecretKey"),
            .thisDeviceId = readJsonInt64(object, "thisDeviceId"),
            .nextId = readJsonInt64(object, "nextId")};
}

// Keeps a missing key (nothing) apart from a key that holds null (a Json null).
std::optional<Json> optionalMember(const Json& object, std::string_view key)
{
    const Json* value = jsonFind(object, key);
    if (value == nullptr) return std::nullopt;
    return *value;
}

// Unlike readV5List, this catches nothing and has no empty slots: one entry that cannot be read
// makes the whole vault content fail, so a pending change is not silently dropped from the queue.
template <typename T>
std::optional<std::vector<T>> readQueueList(const Json& queue, std::string_view key,
                                            const std::function<T(const Json&)>& read)
{
    const Json* list = jsonFind(queue, key);
    if (list == nullptr || !list->is_array()) return std::nullopt;
    std::vector<T> entries;
    for (const Json& element : *list) {
        if (!element.is_object()) throw JsonReadError(std::string(key) + ": an entry is not an object");
        entries.push_back(read(element));
    }
    return entries;
}

ToSyncQueue readToSyncQueue(const Json& queue)
{
    ToSyncQueue read;
    read.add = readQueueList<V5AddEvent>(queue, "add", [](const Json& e) {
        return V5AddEvent{.l = v5Text(e, "l"), .i = v5Text(e, "i"), .v = optionalMember(e, "v")};
    });
    read.edit = readQueueList<V5EditEvent>(queue, "edit", [](const Json& e) {
        return V5EditEvent{.l = v5Text(e, "l"),
                           .i = v5Text(e, "i"),
                           .v = optionalMember(e, "v"),
                           .t = readJsonInt64(e, "t")};
    });
    read.acc = readQueueList<V5AccEvent>(queue, "acc", [](const Json& e) {
        V5AccEvent entry{.k = v5Text(e, "k"), .i = v5Text(e, "i"), .v = optionalMember(e, "v")};
        // A missing "v" and a null "v" both pass. A bare text such as "v": "abc" throws, and since
        // nothing on the way up catches it, the whole content fails.
        if (entry.v && !entry.v->is_null() && !entry.v->is_object())
            throw JsonReadError("acc: v is neither an object nor null");
        return entry;
    });
    return read;
}

} // namespace

// The number 12 and the text "12" both give "12", so an id and a reference to it match even when
// one was stored as a number. Other kinds give their JSON text, such as "true" or "1.5".
std::string forceTidToString(const Json& value)
{
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) throw JsonReadError("id is null");
    return value.dump();
}

// Meant for optional fields: 7 gives "7", while 1.5, true, null or an object give nothing instead
// of throwing.
std::optional<std::string> forceTidToStringOrNull(const Json& value)
{
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    return std::nullopt;
}

bool isSafeDocumentId(const std::string& id)
{
    // An empty id would pass the loop below without a single check, so it is refused first.
    if (id.empty()) return false;
    for (const char c : id) {
        // Explicit ASCII ranges do not depend on the locale and refuse the bytes of non-ASCII
        // UTF-8 characters. Dots and slashes are refused too, so an id cannot name another
        // directory: "a-1" passes, "../a" does not.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

NAccountValue NAccountValue::fromMap(const Json& object)
{
    NAccountValue value;
    // A missing or null flag leaves the default, false. Any other non-boolean, even the text
    // "true", throws and costs the account its whole value.
    if (const Json* partner = jsonFind(object, "isPartnerAccount");
        partner != nullptr && !partner->is_null()) {
        if (!partner->is_boolean()) throw JsonReadError("isPartnerAccount is not a boolean");
        value.isPartnerAccount = partner->get<bool>();
    }
    value.displayedName = v5Text(object, "displayedName");
    value.url = v5Text(object, "url");
    value.login = v5Text(object, "login");
    value.password = v5Text(object, "password");
    value.note = v5Text(object, "note");
    value.categoryId = v5Text(object, "categoryId");
    // An empty array gives an empty list, and a missing or non-array "data" gives none. One entry
    // that is not an object fails the account value rather than being left out.
    if (const Json* data = jsonFind(object, "data"); data != nullptr && data->is_array()) {
        std::vector<Json> entries;
        for (const Json& entry : *data) {
            if (!entry.is_object()) throw JsonReadError("data: an entry is not an object");
            entries.push_back(entry);
        }
        value.data = std::move(entries);
    }
    return value;
}

NSingleCodeValue NSingleCodeValue::fromMap(const Json& object)
{
    // A category stored as the number 7 becomes "7", the same text v5ItemId makes of a category
    // whose id is 7, so the reference still matches.
    const Json* category = jsonFind(object, "categoryId");
    return {.categoryId = category ? forceTidToStringOrNull(*category) : std::nullopt,
            .displayedName = v5Text(object, "displayedName"),
            .code = v5Text(object, "code"),
            .note = v5Text(object, "note")};
}

std::optional<NAccountValue> NAccountValue::fromMapOrNull(const Json& object)
{
    return readLenient(object, &NAccountValue::fromMap);
}

std::optional<NSingleCodeValue> NSingleCodeValue::fromMapOrNull(const Json& object)
{
    return readLenient(object, &NSingleCodeValue::fromMap);
}

PersoDataV5Json PersoDataV5Json::fromMap(const Json& object)
{
    if (!object.is_object()) throw JsonReadError("the vault content is not an object");
    PersoDataV5Json data;
    data.firstnames = readV5List<NProfileItem>(object, "firstnames", readTextProfile);
    data.lastnames = readV5List<NProfileItem>(object, "lastnames", readTextProfile);
    data.dateOfBirths = readV5List<NProfileItem>(object, "dateOfBirths", readTextProfile);
    data.emails = readV5List<NProfileItem>(object, "emails", objectProfileReader({"address"}));
    data.phoneNumbers = readV5List<NProfileItem>(object, "phoneNumbers", objectProfileReader({"number"}));
    data.postalAddresses = readV5List<NProfileItem>(
        object, "postalAddresses",
        objectProfileReader({"streetAddress", "postalCode", "city", "country", "otherInfo"}));
    // The fields are read straight inside the item reader, so a throw from one of them empties the
    // card's slot, id included. Accounts and codes go through readLenientValue instead and keep
    // their id.
    data.bankCards = readV5List<NBankCard>(object, "bankCards", [](const Json& item) {
        NBankCard card{.id = v5ItemId(item)};
        if (const Json* v = v5ValueObject(item))
            card.value = BankCardValue{.cardTitle = v5Text(*v, "cardTitle"),
                                       .number = v5Text(*v, "number"),
                                       .nameOnCard = v5Text(*v, "nameOnCard"),
                                       .expiryDate = v5Text(*v, "expiryDate"),
                                       .securityCode = v5Text(*v, "securityCode"),
                                       .postalCode = v5Text(*v, "postalCode")};
        return card;
    });
    data.ibans = readV5List<NIban>(object, "ibans", [](const Json& item) {
        NIban iban{.id = v5ItemId(item)};
        if (const Json* v = v5ValueObject(item))
            iban.value = IbanValue{.title = v5Text(*v, "title"),
                                   .iban = v5Text(*v, "IBAN"),
                                   .bic = v5Text(*v, "BIC"),
                                   .holderName = v5Text(*v, "holderName")};
        return iban;
    });
    data.documents = readV5List<NDocument>(object, "documents", [](const Json& item) {
        // The check below sees the text form of the id: the number 12 passes as "12", while 1.5
        // becomes "1.5" and fails on its dot. A refused id empties this slot only.
        NDocument document{.id = v5ItemId(item)};
        // The identifier becomes part of file names that are read and written.
        if (!isSafeDocumentId(document.id)) throw JsonReadError("documents: an id is not a plain name");
        if (const Json* v = v5ValueObject(item))
            document.value = NDocumentValue{.title = v5Text(*v, "title")};
        return document;
    });
    data.categories = readV5List<NCategorie>(object, "categories", [](const Json& item) {
        return NCategorie{.id = v5ItemId(item), .value = readJsonText(item, "value")};
    });
    data.singleCodes = readV5List<NSingleCode>(object, "singleCodes", [](const Json& item) {
        NSingleCode code{.id = v5ItemId(item)};
        // Called for its throw alone. Without it, a code lacking a "value" object would be kept
        // with an empty value; with it the slot is empty, and an empty value means that the object
        // was there but unreadable.
        v5RequiredObject(item, "value");
        code.value = readLenientValue(item, &NSingleCodeValue::fromMap);
        return code;
    });
    data.accounts = readV5List<NAccount>(object, "accounts", [](const Json& item) {
        NAccount account{.id = v5ItemId(item)};
        // An account without a "value" object is kept with its id and no value, where a secure
        // code in the same state loses its slot.
        account.value = readLenientValue(item, &NAccountValue::fromMap);
        return account;
    });
    if (const Json* key = jsonFind(object, "bigStuffAesKey"); key != nullptr && key->is_string())
        data.bigStuffAesKey = key->get<std::string>();
    // A missing or non-object member leaves this unset, but an object that cannot be read fails
    // the whole content.
    if (const Json* sync = jsonFind(object, "syncMaterials"); sync != nullptr && sync->is_object()) {
        try {
            data.syncMaterials = readSyncMaterials(*sync);
        } catch (const std::exception&) {
            reportItemFailure();
            // Rethrows the same exception with its type intact, so the failure is reported here
            // and still ends fromMap.
            throw;
        }
    }
    data.devices = readV5List<NDevice>(object, "devices", [](const Json& item) {
        NDevice device{.id = readJsonInt64(item, "id")};
        if (const Json* v = v5ValueObject(item)) {
            const Json* version = jsonFind(*v, "appVersion");
            device.value =
                DeviceValue{.name = v5Text(*v, "name"),
                            .appVersion = version ? forceTidToStringOrNull(*version) : std::nullopt,
                            .revocationDate = v5Text(*v, "revocationDate")};
        }
        return device;
    });
    // Runs outside the per-item handling, so a throw from readToSyncQueue leaves fromMap.
    if (const Json* queue = jsonFind(object, "toSyncQueue"); queue != nullptr && queue->is_object())
        data.toSyncQueue = readToSyncQueue(*queue);
    data.trustedContacts = readV5List<NTrustedContact>(object, "trustedContacts", [](const Json& item) {
        NTrustedContact contact{.id = readJsonText(item, "id")};
        if (const Json* v = v5ValueObject(item)) {
            NTrustedContactValue value{.name = v5Text(*v, "name")};
            v5Text(*v, "myRole");
            // A contact without a sync object is still kept. A throw while reading one costs this
            // contact only, because readV5List catches it, unlike the vault's own sync materials
            // above.
            if (const Json* sync = jsonFind(*v, "syncMaterials"); sync != nullptr && sync->is_object())
                value.syncMaterials = readContactSyncMaterial(*sync);
            contact.value = std::move(value);
        }
        return contact;
    });
    data.backups = readV5List<NBackup>(object, "backups", [](const Json& item) {
        // The id is not stored; the read matters only when it throws, which empties the slot.
        readJsonText(item, "id");
        return NBackup{.value = v5RequiredObject(item, "value")};
    });
    return data;
}

} // namespace lockwren
