#pragma once

// What the items of a previous-version personal vault become as events of the new vault. Pure.

#include "core/migrations/from_v5_to_v6/perso_data_v5.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/date_time.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// The text, or the empty text when there is none.
std::string orEmpty(const std::optional<std::string>& text);
// A view of the text, when there is one.
std::optional<std::string_view> asView(const std::optional<std::string>& text);

// 12 July 2023 at 00:00 local time: the creation date of migrated accounts and devices, and the
// expiry date of a card that had none.
DateTime v5MigrationDate();

// The text form of the URL the lenient parser makes of `url` ("https://" added when it has no scheme),
// its host as `url` wrote it.
std::string urlWithProtocol(std::string_view url);
// An account's URL field, which may join several addresses with commas, as its URL list.
std::vector<std::string> v5AccountUrls(const std::optional<std::string>& url);

// The previous version numbered each list on its own, so a folder and an account may share an id.
// Each list gets its own prefix ("f" folders, "a" accounts, "s" secure codes, "c" cards, "i" IBANs),
// and any character that is not a letter, digit, "_", "-" or "." is escaped, so that two elements
// never share an id and none looks like an element of a shared vault. References (parents, queued
// changes) go through the same mapping.
enum class V5ElementList : char { folder = 'f', account = 'a', secureCode = 's', card = 'c', iban = 'i' };
std::string migratedElementId(V5ElementList list, std::string_view v5Id);
// The parent of a migrated element: the root for none, else the mapped folder id as it stands.
std::string migratedParentId(const std::optional<std::string>& categoryId);

// "MM / yy" read leniently into the first day of that month, 00:00 local; the two-digit year lies
// in the hundred years that end 20 years after `now`. std::invalid_argument for another form.
DateTime parseV5ExpiryDate(std::string_view text, const DateTime& now);

// A partner account's v5 data entries with each personal-data reference replaced by the record's
// value; entries that cannot be resolved are left out.
std::vector<Json> migrateConnectorAccountData(const std::optional<std::vector<Json>>& entries,
                                              const PersoDataV5Json& data);

// The contact's secret key: the first 32 bytes of its base64 sync secret key (characters outside
// the base64 alphabet dropped), in padded base64. std::invalid_argument when shorter.
std::string v5ContactSecretKey(std::string_view syncSecretKey);

// The events, in the order the new vault queues them. Each fails (std::invalid_argument or
// JsonReadError) where the whole migration must: a partner account without URL, an unreadable
// card expiry date, a queued change whose value is not an object.
std::vector<LockWrenEvent> v5CardIbanDeviceFolderEvents(const PersoDataV5Json& data, const DateTime& now);
LockWrenEvent v5AccountEvent(const NAccount& account, const PersoDataV5Json& data);
LockWrenEvent v5CodeEvent(const NSingleCode& code);
std::vector<LockWrenEvent> v5AccountAndCodeEvents(const PersoDataV5Json& data);
std::vector<LockWrenEvent> v5QueuedChangeEvents(const PersoDataV5Json& data);
// A contact the server moved to the new vault: "addTrustedContact" (named "contact" when it had no
// name), then "confirmTrustedContact" when the server gave the contact's vault id.
std::vector<LockWrenEvent> v5TrustedContactEvents(const NTrustedContact& contact,
                                                  const std::string& relationshipId,
                                                  const std::optional<std::string>& contactVaultId,
                                                  const std::string& secretKey);

} // namespace lockwren
