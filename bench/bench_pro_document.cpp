// A professional vault document of 10,000 elements: reading it from its JSON text, writing it back
// to text, applying a batch of 1,000 queued events, and the statistics of its upload.
#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/features/pro_vault/vault_stats_computation.h"
#include "core/utils/json_parse.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using lockwren::Json;

// The six counts add up to kElements, 10,000, and the ids run without a gap from 1 to that sum.
// Changing one count moves the id range of the kinds that come after it.
constexpr int kAccounts = 6'000;
constexpr int kCodes = 1'500;
constexpr int kFolders = 1'000;
constexpr int kConnectorAccounts = 500;
constexpr int kCards = 500;
constexpr int kIbans = 500;
constexpr int kElements = kAccounts + kCodes + kFolders + kConnectorAccounts + kCards + kIbans;
constexpr int kEvents = 1'000;

// Fixed, so that the batch of events is the same in each run. It is later than the 2024 date
// documentText() gives the history entries.
const lockwren::DateTime kDate = lockwren::DateTime::parse("2025-06-01T10:00:00.000");

// Ids: folders 1.., then accounts, codes, connector accounts, cards, IBANs.
constexpr int kFirstAccount = kFolders + 1;
// Each range starts where the one before it ends: folders 1 to 1,000, accounts 1,001 to 7,000,
// codes 7,001 to 8,500, connector accounts 8,501 to 9,000, cards 9,001 to 9,500, IBANs 9,501 to
// 10,000.
constexpr int kFirstCode = kFirstAccount + kAccounts;
constexpr int kFirstConnector = kFirstCode + kCodes;
constexpr int kFirstCard = kFirstConnector + kConnectorAccounts;
constexpr int kFirstIban = kFirstCard + kCards;

std::string id(int n)
{
    return std::to_string(n);
}
// One element in five has the parent "0_0", the others are spread over the folders by their rank:
// 10 gives "0_0", 7 and 1,007 both give folder "8". The result is always "0_0" or an id between 1
// and kFolders, so no element names a folder that the document lacks.
std::string folderOf(int n)
{
    return n % 5 == 0 ? "0_0" : id(1 + n % kFolders);
}

// Built once, at the first call, and kept until the program ends, so the returned reference stays
// valid. The benchmarks call it before their loops, which keeps the building out of their times.
const std::string& documentText()
{
    static const std::string text = [] {
        Json doc = Json::object();
        doc["sharingKeyPair"] = Json{{"public", "cHVibGljIGtleSBvZiB0aGUgc2hhcmluZyBwYWly"},
                                     {"private", "cHJpdmF0ZSBrZXkgb2YgdGhlIHNoYXJpbmcgcGFpcg=="}};
        // The highest id in use, since the ids start at 1 and leave no gap. The creations of
        // eventBatch() take theirs above it.
        doc["lastElementIndex"] = kElements;
        doc["devicePasswordBackupPublicKeyList"] =
            Json::array({Json{{"deviceId", "d1"}, {"publicKey", "a2V5"}}});
        Json cards = Json::array(), ibans = Json::array(), folders = Json::array(), codes = Json::array(),
             accounts = Json::array(), connectors = Json::array(), history = Json::array();
        // The folders make a tree two levels deep: the first fifty sit under "0_0" and each later
        // one under one of those fifty. For i = 73, folder 74 has parent 24. A parent is never a
        // later folder, so no cycle can form.
        for (int i = 0; i < kFolders; ++i)
            folders.push_back(Json{{"id", id(1 + i)},
                                   {"name", "Folder " + id(i)},
                                   {"parentID", i < 50 ? "0_0" : id(1 + i % 50)},
                                   {"isSharedVault", false}});
        for (int i = 0; i < kAccounts; ++i) {
            // 7,919 and 100,003 are both prime, so the 6,000 accounts get 6,000 different
            // passwords: i = 13 gives 102,947 % 100,003, that is "pw-2944-Xk9!". The largest
            // product, 5,999 * 7,919, still fits an int.
            const std::string pwd = "pw-" + id(i * 7919 % 100'003) + "-Xk9!";
            // Notes go to one account in three and totp texts to one in ten. The others carry an
            // explicit null, so reading and writing meet both cases.
            accounts.push_back(
                Json{{"id", id(kFirstAccount + i)},
                     {"parentID", folderOf(i)},
                     {"name", "Account " + id(i)},
                     {"urls", {"https://site" + id(i) + ".example.org/login"}},
                     {"login", "user" + id(i) + "@example.org"},
                     {"password", pwd},
                     {"note", i % 3 == 0 ? Json("a note about account " + id(i)) : Json(nullptr)},
                     {"totp", i % 10 == 0 ? Json("JBSWY3DPEHPK3PXP") : Json(nullptr)}});
            // One entry per account, with the password the account has now, so the history is as
            // long as the account list before any event is applied.
            history.push_back(Json{{"elementID", id(kFirstAccount + i)},
                                   {"password", pwd},
                                   {"date", "2024-01-02T03:04:05.000"}});
        }
        for (int i = 0; i < kCodes; ++i)
            codes.push_back(Json{{"id", id(kFirstCode + i)},
                                 {"parentID", folderOf(i)},
                                 {"name", "Code " + id(i)},
                                 {"code", id(100'000 + i)},
                                 {"note", nullptr}});
        for (int i = 0; i < kConnectorAccounts; ++i)
            connectors.push_back(
                Json{{"id", id(kFirstConnector + i)},
                     {"parentID", folderOf(i)},
                     {"name", "Bank " + id(i)},
                     {"url", "https://bank" + id(i) + ".example"},
                     {"login", "client" + id(i)},
                     {"password", "secret" + id(i)},
                     {"note", nullptr},
                     {"accountData", Json::array({Json{{"branch", id(i)}, {"type", "savings"}}})}});
        for (int i = 0; i < kCards; ++i)
            cards.push_back(Json{{"id", id(kFirstCard + i)},
                                 {"cardTitle", "Card " + id(i)},
                                 {"cardNumber", "4970" + id(100'000'000 + i)},
                                 {"nameOnCard", "A. Person"},
                                 {"expiryDate", "2030-01-01T00:00:00.000"},
                                 {"postalCode", "75001"},
                                 {"cvv", "123"}});
        for (int i = 0; i < kIbans; ++i)
            ibans.push_back(Json{{"id", id(kFirstIban + i)},
                                 {"ibanTitle", "Account " + id(i)},
                                 {"ibanNumber", "FR76" + id(1'000'000'000 + i)},
                                 {"bic", "BNPAFRPP"},
                                 {"holderName", "A. Person"}});
        doc["creditCardList"] = cards;
        doc["ibanList"] = ibans;
        doc["folderList"] = folders;
        doc["secureCodeList"] = codes;
        doc["internetAccountList"] = accounts;
        doc["connectorAccountList"] = connectors;
        doc["passwordHistory"] = history;
        doc["sharedVaultParentMap"] = Json{{"12", "3"}};
        return doc.dump();
    }();
    return text;
}

// The queue of a busy week: mostly edits of existing elements, some creations, moves and deletions.
std::vector<lockwren::LockWrenEvent> eventBatch()
{
    using namespace lockwren;
    std::vector<LockWrenEvent> events;
    events.reserve(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        // 37 shares no factor with 6,000, so the thousand values of i pick a thousand different
        // accounts, spread over the list instead of grouped at its start: i = 200 gives 7,400 %
        // 6,000 = 1,400, account 2,401.
        const std::string account = id(kFirstAccount + (i * 37) % kAccounts);
        // Each remainder comes up a hundred times in the batch: 300 password editions, and 100
        // each of the seven other kinds of event.
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
            events.push_back(InternetAccountPasswordEditionEvent({account, "new-" + id(i), kDate}));
            break;
        case 3:
            events.push_back(InternetAccountNameEditionEvent({account, "Renamed " + id(i), kDate}));
            break;
        case 4:
            events.push_back(InternetAccountMoveEvent({account, id(1 + i % kFolders), kDate}));
            break;
        case 5:
            // The new codes start at 900,005 while the document's own stay below 101,500, so each
            // of these editions changes the value.
            events.push_back(
                SecureCodeCodeEditionEvent({id(kFirstCode + (i * 13) % kCodes), id(900'000 + i), kDate}));
            break;
        case 6:
            // Ids from 10,007 (i = 6) to 10,997 (i = 996), above lastElementIndex, so a creation
            // never meets an existing element.
            events.push_back(InternetAccountCreationEvent({id(kElements + 1 + i),
                                                           "New " + id(i),
                                                           {"https://new.example"},
                                                           "me",
                                                           "created-" + id(i),
                                                           std::nullopt,
                                                           std::nullopt,
                                                           "0_0",
                                                           kDate}));
            break;
        case 7:
            events.push_back(FolderEditionEvent({id(1 + i % kFolders), "Folder " + id(i), kDate}));
            break;
        case 8:
            // With 500 cards and i below 1,000, each card reached is reached twice: i = 8 and i =
            // 508 both edit card 9,009.
            events.push_back(CreditCardTitleEditionEvent({id(kFirstCard + i % kCards), "Card", kDate}));
            break;
        default:
            // Another stride than the editions', and the two can meet: event 49 deletes account
            // 3,598 and event 881 edits its password. The batch therefore also hands applyEvent()
            // editions of accounts that are already deleted, and reordering the events would
            // change that work.
            events.push_back(InternetAccountDeletionEvent({id(kFirstAccount + (i * 53) % kAccounts)}));
            break;
        }
    }
    return events;
}

// JSON text (as decrypted) -> document, repaired.
void BM_ProDocumentRead(benchmark::State& state)
{
    const std::string& text = documentText();
    for (auto _ : state) {
        // The parse of the text and the building of the document are timed together, and so is the
        // document's destruction at the end of the loop's body.
        auto document = lockwren::RawProVaultContent::fromJson(lockwren::parseJson(text));
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ProDocumentRead)->Unit(benchmark::kMillisecond);

// Document -> JSON text (to be encrypted).
void BM_ProDocumentWrite(benchmark::State& state)
{
    // Read once before the loop. Being const, it gives each iteration the same content to write.
    const auto document = lockwren::RawProVaultContent::fromJson(lockwren::parseJson(documentText()));
    for (auto _ : state) {
        std::string text = document.toJsonText();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_ProDocumentWrite)->Unit(benchmark::kMillisecond);

// 1,000 queued events applied in order before an upload, then the lists read.
void BM_ProDocumentApplyEvents(benchmark::State& state)
{
    const auto original = lockwren::RawProVaultContent::fromJson(lockwren::parseJson(documentText()));
    const auto events = eventBatch();
    for (auto _ : state) {
        state.PauseTiming();
        // applyEvent() changes the document, so each iteration starts from a fresh copy. Without
        // it, the second one would create elements that exist and delete accounts that are gone.
        // The copy is made with the clock stopped.
        auto document = original;
        state.ResumeTiming();
        for (const auto& event : events)
            document.applyEvent(event);
        // Reading the lists, as the upload's writing does, takes the deleted records out.
        benchmark::DoNotOptimize(document.internetAccountList().size() + document.passwordHistory().size());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_ProDocumentApplyEvents)->Unit(benchmark::kMillisecond);

// Counts how many accounts use each password: a password met for the first time starts from zero,
// and three accounts sharing one would give 3. With the passwords of documentText() each count is
// 1.
lockwren::PasswordOccurrences occurrencesOf(const lockwren::RawProVaultContent& document)
{
    lockwren::PasswordOccurrences occurrences;
    for (const auto& account : document.internetAccountList())
        ++occurrences[account.password()];
    return occurrences;
}

// The statistics of an upload with every estimate to make (the first upload after unlocking).
void BM_ProDocumentStatsFirstUpload(benchmark::State& state)
{
    const auto document = lockwren::RawProVaultContent::fromJson(lockwren::parseJson(documentText()));
    const auto occurrences = occurrencesOf(document);
    for (auto _ : state) {
        // No cache is passed, unlike in the later-upload benchmark below. The codes enter only as
        // their number, 1,500, which is why the rate reported is per account and not per element.
        auto stats = lockwren::computeVaultStats(document.internetAccountList(),
                                                 static_cast<std::int64_t>(document.secureCodeList().size()),
                                                 occurrences);
        benchmark::DoNotOptimize(stats);
    }
    state.SetItemsProcessed(state.iterations() * kAccounts);
}
BENCHMARK(BM_ProDocumentStatsFirstUpload)->Unit(benchmark::kMillisecond);

// The statistics of a later upload, the estimates of unchanged accounts kept from the one before.
void BM_ProDocumentStatsLaterUpload(benchmark::State& state)
{
    const auto document = lockwren::RawProVaultContent::fromJson(lockwren::parseJson(documentText()));
    const auto occurrences = occurrencesOf(document);
    lockwren::PasswordRatingCache cache;
    const auto codes = static_cast<std::int64_t>(document.secureCodeList().size());
    // Fills the cache outside the timed loop; its result is not needed. The iterations then pass
    // the same accounts with the same cache, so what they measure is an upload where no password
    // has changed.
    lockwren::computeVaultStats(document.internetAccountList(), codes, occurrences, cache);
    for (auto _ : state) {
        auto stats = lockwren::computeVaultStats(document.internetAccountList(), codes, occurrences, cache);
        benchmark::DoNotOptimize(stats);
    }
    state.SetItemsProcessed(state.iterations() * kAccounts);
}
BENCHMARK(BM_ProDocumentStatsLaterUpload)->Unit(benchmark::kMillisecond);

} // namespace

// The library's own main is enough here: these benchmarks call plain functions and wait for no
// task on an event loop.
BENCHMARK_MAIN();
