/*
 * Turns the data of a previous-version personal vault into events of the current model: cards,
 * IBANs, devices and folders, then accounts and codes, queued changes, and trusted contacts. The
 * functions hold no state and store nothing; they answer events for the caller to use. What ties
 * the groups together is migratedElementId: the same list and old id give the same new id, so an
 * account finds its folder and a queued edit finds its element without a lookup table. Edits
 * therefore belong after the creations they refer to. Stored records that are null are skipped,
 * while malformed dates or queued values raise an exception.
 */
#include "core/migrations/from_v5_to_v6/perso_conversion_v5.h"

#include "core/model/element_id.h"
#include "core/utils/base64.h"
#include "core/utils/non_empty_name.h"
#include "core/utils/unsafe_uri.h"

#include <cctype>
#include <stdexcept>

namespace lockwren {

namespace {

constexpr const char* kAccountFallbackName = "Compte inconnu";

// Asks for at least one character and only ASCII digits, because std::stoi and std::stoll would
// also take "+5" or "5x", and throw on empty text.
bool allDigits(std::string_view text)
{
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string trimmed(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters for UTF-8 text: a byte above 127 may be a negative char, for which
    // std::isspace is undefined.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// The pointer leads into `data` and is valid only as long as it. Null stands both for a type
// without a profile list and for a list the data does not have, so the caller treats the two
// alike.
const std::vector<std::optional<NProfileItem>>* profileList(const PersoDataV5Json& data,
                                                            const std::string& type)
{
    const V5List<NProfileItem>* list = nullptr;
    if (type == "email")
        list = &data.emails;
    else if (type == "firstname")
        list = &data.firstnames;
    else if (type == "lastname")
        list = &data.lastnames;
    else if (type == "phoneNumber")
        list = &data.phoneNumbers;
    else if (type == "dateOfBirth")
        list = &data.dateOfBirths;
    else if (type == "postalAddress")
        list = &data.postalAddresses;
    return list != nullptr && list->has_value() ? &**list : nullptr;
}

// A queued value: an object, or the whole migration fails.
const Json& queuedObject(const std::optional<Json>& v)
{
    // Callers have already checked that `v` holds a value, and the reference answered points into
    // it.
    if (!v->is_object()) throw JsonReadError("a queued change's value is not an object");
    return *v;
}

std::optional<std::string> queuedText(const Json& object, std::string_view key)
{
    return readJsonOptionalText(object, key);
}

// A queued edit's time, in milliseconds: one whose microseconds do not fit in 64 bits is out of the
// dates' range as well, and refused the same way before it wraps.
DateTime queuedEditDate(std::int64_t millis)
{
    std::int64_t micros = 0;
    // 9223372036854775 milliseconds still pass this check; one more would overflow when multiplied
    // by 1000.
    if (__builtin_mul_overflow(millis, 1000, &micros))
        throw std::invalid_argument("Invalid date: out of range");
    return DateTime::fromMicrosecondsSinceEpoch(micros, false);
}

} // namespace

std::string orEmpty(const std::optional<std::string>& text)
{
    return text.value_or(std::string());
}

// The view points into `text`, so the argument has to outlive it. A temporary would leave it
// dangling after the full expression.
std::optional<std::string_view> asView(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// A fixed date rather than the current time, so that elements without a usable date of their own
// get the same events each time the same data is migrated.
DateTime v5MigrationDate()
{
    return DateTime::fromCivil(2023, 7, 12);
}

std::string urlWithProtocol(std::string_view url)
{
    const QString text = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
    return urlTextAsWritten(parseUnsafeUri(text), text).toStdString();
}

// The old field can hold several addresses separated by commas: "a.com, ,b.com" gives two entries,
// because the blank part in the middle is dropped. An absent field gives an empty list.
std::vector<std::string> v5AccountUrls(const std::optional<std::string>& url)
{
    std::vector<std::string> urls;
    if (!url) return urls;
    std::string_view rest = *url;
    while (true) {
        // For the last part there is no comma and `comma` is npos, which substr takes as "up to
        // the end". That is why the part is added before the loop is left.
        const std::size_t comma = rest.find(',');
        const std::string part = trimmed(rest.substr(0, comma));
        if (!part.empty()) urls.push_back(urlWithProtocol(part));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return urls;
}

// The list takes part in the id, so that an account and a folder with the same old id stay apart.
// Bytes outside the allowed set are written as % and two hex digits: "a/b" ends in "a%2Fb". The %
// sign is itself escaped, so an old id "a%2Fb" ends in "a%252Fb" and the two cannot collide.
std::string migratedElementId(V5ElementList list, std::string_view v5Id)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id = "v5";
    id += static_cast<char>(list);
    id += '_';
    for (const char c : v5Id) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_' || c == '-' || c == '.') {
            id += c;
        } else {
            id += '%';
            id += kHex[byte >> 4];
            id += kHex[byte & 0xF];
        }
    }
    return id;
}

// The category is not looked up. The id matches its folder because v5CardIbanDeviceFolderEvents
// builds the folder's id with the same list and the same old id. Without a category, the element
// goes to the root folder.
std::string migratedParentId(const std::optional<std::string>& categoryId)
{
    if (!categoryId) return std::string(kRootFolderID);
    return migratedElementId(V5ElementList::folder, *categoryId);
}

// Reads a month of one or two digits, a slash and a year of two or four digits, with spaces
// allowed around each: "5/27" and "05 / 2027" both give the first of May 2027 when `now` is in
// 2024. Anything else raises std::invalid_argument.
DateTime parseV5ExpiryDate(std::string_view text, const DateTime& now)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) throw std::invalid_argument("The card expiry date is not MM / yy");
    const std::string month = trimmed(text.substr(0, slash));
    const std::string year = trimmed(text.substr(slash + 1));
    // Past this check both texts are one to four digits long, so the conversions below can neither
    // fail nor overflow.
    if (!allDigits(month) || month.size() > 2 || !allDigits(year) || (year.size() != 2 && year.size() != 4))
        throw std::invalid_argument("The card expiry date is not MM / yy");
    const int monthNumber = std::stoi(month);
    std::int64_t fullYear = std::stoll(year);
    if (year.size() == 2) {
        // A two-digit year falls in the hundred years that end 20 years from now. With `now` in
        // 2024 the last year is 2044: 44 gives 2044, while 45 first gives 2045 and then becomes
        // 1945. With `now` in 2085 the last is 2105, so 05 gives 2105 and 99 goes from 2199 to
        // 2099.
        const std::int64_t last = now.year() + 20;
        fullYear += (last / 100) * 100;
        if (fullYear > last) fullYear -= 100;
    }
    if (monthNumber < 1 || monthNumber > 12)
        throw std::invalid_argument("The card expiry month is out of range");
    return DateTime::fromCivil(fullYear, monthNumber, 1);
}

// An old entry names a profile record by type and id, while a migrated one carries the record's
// value itself, so it no longer depends on the profile lists. Entries without a text type, with an
// unknown type, or whose record is missing or has no value are left out, so the result can be
// shorter than the input.
std::vector<Json> migrateConnectorAccountData(const std::optional<std::vector<Json>>& entries,
                                              const PersoDataV5Json& data)
{
    std::vector<Json> migrated;
    if (!entries) return migrated;
    for (const Json& entry : *entries) {
        const Json* type = jsonFind(entry, "type");
        if (type == nullptr || !type->is_string()) continue;
        const std::string kind = type->get<std::string>();
        const auto* list = profileList(data, kind);
        const Json* reference = jsonFind(entry, "value");
        if (list == nullptr || reference == nullptr) continue;
        for (const auto& record : *list) {
            // Compared as JSON values, so the kind has to agree as well: the text "12" does not
            // match the number 12.
            if (!record || !record->value || Json(record->id) != *reference) continue;
            Json out = Json::object();
            out["type"] = kind;
            const Json* key = jsonFind(entry, "key");
            // A missing key is written as null, which gives each migrated object the same three
            // members.
            out["key"] = key != nullptr ? *key : Json(nullptr);
            out["value"] = *record->value;
            migrated.push_back(std::move(out));
            break;
        }
    }
    return migrated;
}

// Keeps the first 32 bytes of the decoded key and drops the rest, so a 64-byte key gives its first
// half. A shorter key is refused, since the span would otherwise read past the end of the vector.
std::string v5ContactSecretKey(std::string_view syncSecretKey)
{
    const std::vector<std::uint8_t> bytes = safeBase64Decode(syncSecretKey);
    if (bytes.size() < 32) throw std::invalid_argument("A trusted contact's secret key is too short");
    return base64Encode(std::span<const std::uint8_t>(bytes.data(), 32));
}

// `now` serves only to place two-digit expiry years. An expiry date that cannot be read is not
// skipped like a null record: the exception leaves this function and none of its events are
// answered.
std::vector<LockWrenEvent> v5CardIbanDeviceFolderEvents(const PersoDataV5Json& data, const DateTime& now)
{
    std::vector<LockWrenEvent> events;
    // An absent list becomes an empty one. The loop keeps the copy made by value_or alive, so the
    // references taken inside stay valid until it ends.
    for (const auto& card : data.bankCards.value_or(std::vector<std::optional<NBankCard>>{})) {
        if (!card || !card->value) continue;
        const BankCardValue& v = *card->value;
        // The event needs an expiry date, so a card stored without one gets the fixed migration
        // date.
        const DateTime expiry = v.expiryDate ? parseV5ExpiryDate(*v.expiryDate, now) : v5MigrationDate();
        events.emplace_back(CreditCardCreationEvent({.elId = migratedElementId(V5ElementList::card, card->id),
                                                     .cardTitle = orEmpty(v.cardTitle),
                                                     .cardNumber = orEmpty(v.number),
                                                     .nameOnCard = orEmpty(v.nameOnCard),
                                                     .expiryDate = expiry,
                                                     .postalCode = orEmpty(v.postalCode),
                                                     .cvv = v.securityCode}));
    }
    for (const auto& iban : data.ibans.value_or(std::vector<std::optional<NIban>>{})) {
        if (!iban || !iban->value) continue;
        const IbanValue& v = *iban->value;
        events.emplace_back(IbanCreationEvent({.elId = migratedElementId(V5ElementList::iban, iban->id),
                                               .ibanTitle = orEmpty(v.title),
                                               .ibanNumber = orEmpty(v.iban),
                                               .bic = orEmpty(v.bic),
                                               .holderName = orEmpty(v.holderName)}));
    }
    // Devices keep their old number as their index instead of getting a migrated element id, and
    // the removal below refers to the same number.
    for (const auto& device : data.devices.value_or(std::vector<std::optional<NDevice>>{})) {
        if (!device || !device->value) continue;
        const DeviceValue& v = *device->value;
        events.emplace_back(DeviceAdditionEvent({.deviceIndex = device->id,
                                                 .name = v.name.value_or("Unnamed device"),
                                                 .appVersion = v.appVersion.value_or("0.0.0"),
                                                 .date = v5MigrationDate()}));
        // Follows the addition, so that the device exists when it is removed. An empty revocation
        // date counts as not revoked.
        if (v.revocationDate && !v.revocationDate->empty())
            events.emplace_back(DeviceRemovalEvent({.index = device->id}));
    }
    for (const auto& category : data.categories.value_or(std::vector<std::optional<NCategorie>>{})) {
        // A category's value is the folder name itself, so only the record needs checking. The
        // folders are placed directly under the root.
        if (!category) continue;
        events.emplace_back(
            FolderCreationEvent({.elId = migratedElementId(V5ElementList::folder, category->id),
                                 .name = category->value,
                                 .parentID = std::string(kRootFolderID)}));
    }
    return events;
}

// `account.value` must be set, as both callers make sure. The whole data is passed along because a
// partner account copies values from the profile lists.
LockWrenEvent v5AccountEvent(const NAccount& account, const PersoDataV5Json& data)
{
    const NAccountValue& v = *account.value;
    const std::string name = getNonEmptyName(asView(v.displayedName), asView(v.url), kAccountFallbackName);
    const std::string id = migratedElementId(V5ElementList::account, account.id);
    if (v.isPartnerAccount) {
        // A connector account takes a single address, which is not split at commas, so a missing
        // one is an error. An ordinary account without an address just gets an empty list.
        if (!v.url) throw std::invalid_argument("A partner account has no URL");
        return ConnectorAccountCreationEvent(
            {.elId = id,
             .name = name,
             .url = urlWithProtocol(*v.url),
             .login = orEmpty(v.login),
             .pwd = orEmpty(v.password),
             .note = v.note,
             .parentID = migratedParentId(v.categoryId),
             .date = v5MigrationDate(),
             .accountData = Json(migrateConnectorAccountData(v.data, data))});
    }
    return InternetAccountCreationEvent({.elId = id,
                                         .name = name,
                                         .urls = v5AccountUrls(v.url),
                                         .login = orEmpty(v.login),
                                         .pwd = orEmpty(v.password),
                                         .note = v.note,
                                         .totp = std::nullopt,
                                         .parentID = migratedParentId(v.categoryId),
                                         .date = v5MigrationDate()});
}

// `code.value` must be set, as both callers make sure. "Code" replaces only an absent name; an
// empty one stays empty.
LockWrenEvent v5CodeEvent(const NSingleCode& code)
{
    const NSingleCodeValue& v = *code.value;
    return SecureCodeCreationEvent({.elId = migratedElementId(V5ElementList::secureCode, code.id),
                                    .name = v.displayedName.value_or("Code"),
                                    .code = orEmpty(v.code),
                                    .parentID = migratedParentId(v.categoryId),
                                    .note = v.note});
}

// Records that are null or have no value are skipped. The others keep their stored order, accounts
// before codes.
std::vector<LockWrenEvent> v5AccountAndCodeEvents(const PersoDataV5Json& data)
{
    std::vector<LockWrenEvent> events;
    for (const auto& account : data.accounts.value_or(std::vector<std::optional<NAccount>>{})) {
        if (account && account->value) events.push_back(v5AccountEvent(*account, data));
    }
    for (const auto& code : data.singleCodes.value_or(std::vector<std::optional<NSingleCode>>{})) {
        if (code && code->value) events.push_back(v5CodeEvent(*code));
    }
    return events;
}

// The three queues are read in a fixed order, additions first, so that an edit of an element that
// was itself still queued comes after its creation event. Entries lacking a field needed here, or
// naming a list or kind not handled, give no event.
std::vector<LockWrenEvent> v5QueuedChangeEvents(const PersoDataV5Json& data)
{
    std::vector<LockWrenEvent> events;
    if (!data.toSyncQueue) return events;
    const ToSyncQueue& queue = *data.toSyncQueue;
    for (const V5AddEvent& add : queue.add.value_or(std::vector<V5AddEvent>{})) {
        if (!add.l || !add.i || !add.v || add.v->is_null()) continue;
        // A value that does not read is reported and its item skipped, like an unreadable stored one.
        if (*add.l == "accounts") {
            NAccount account{.id = *add.i, .value = NAccountValue::fromMapOrNull(queuedObject(add.v))};
            if (account.value) events.push_back(v5AccountEvent(account, data));
        } else if (*add.l == "singleCodes") {
            NSingleCode code{.id = *add.i, .value = NSingleCodeValue::fromMapOrNull(queuedObject(add.v))};
            if (code.value) events.push_back(v5CodeEvent(code));
        }
    }
    for (const V5EditEvent& edit : queue.edit.value_or(std::vector<V5EditEvent>{})) {
        // Of the edits, only those of secure codes are taken here. Changed account logins and
        // passwords come from the `acc` queue below.
        if (!edit.l || !edit.i || !edit.v || edit.v->is_null() || *edit.l != "singleCodes") continue;
        const Json& v = queuedObject(edit.v);
        const std::string id = migratedElementId(V5ElementList::secureCode, *edit.i);
        const DateTime date = queuedEditDate(edit.t);
        // One queued edit can change several fields at once. Each text present becomes an event of
        // its own with the same id and date, so an edit of code and note gives two events, and one
        // with none of the three fields gives none.
        if (auto code = queuedText(v, "code"))
            events.emplace_back(SecureCodeCodeEditionEvent({.elId = id, .code = *code, .date = date}));
        if (auto name = queuedText(v, "displayedName"))
            events.emplace_back(SecureCodeNameEditionEvent({.elId = id, .name = *name, .date = date}));
        if (auto note = queuedText(v, "note"))
            events.emplace_back(SecureCodeNoteEditionEvent({.elId = id, .note = *note, .date = date}));
    }
    // These events carry the same fixed date as the account's creation event, so it is their place
    // in the result, not their date, that puts them after it.
    for (const V5AccEvent& acc : queue.acc.value_or(std::vector<V5AccEvent>{})) {
        if (!acc.k || !acc.i || !acc.v || acc.v->is_null()) continue;
        if (*acc.k != "login" && *acc.k != "password") continue;
        const std::optional<std::string> text = queuedText(*acc.v, "value");
        if (!text) continue;
        const std::string id = migratedElementId(V5ElementList::account, *acc.i);
        if (*acc.k == "login")
            events.emplace_back(
                InternetAccountLoginEditionEvent({.elId = id, .login = *text, .date = v5MigrationDate()}));
        else
            events.emplace_back(
                InternetAccountPasswordEditionEvent({.elId = id, .pwd = *text, .date = v5MigrationDate()}));
    }
    return events;
}

// Only the name is read from the old contact, with "contact" in its place when there is none. The
// relationship id, the vault id and the secret key go into the events exactly as the caller gives
// them.
std::vector<LockWrenEvent> v5TrustedContactEvents(const NTrustedContact& contact,
                                                  const std::string& relationshipId,
                                                  const std::optional<std::string>& contactVaultId,
                                                  const std::string& secretKey)
{
    std::optional<std::string> name;
    if (contact.value) name = contact.value->name;
    std::vector<LockWrenEvent> events;
    events.emplace_back(TrustedContactAdditionEvent(
        {.contactRelationshipID = relationshipId, .name = name.value_or("contact"), .secretKey = secretKey}));
    // The confirmation refers to the relationship added just above, so it has to come second.
    // Without the contact's vault id the contact is added but stays unconfirmed.
    if (contactVaultId)
        events.emplace_back(TrustedContactConfirmationEvent(
            {.contactRelationshipID = relationshipId, .serverId = *contactVaultId}));
    return events;
}

} // namespace lockwren
