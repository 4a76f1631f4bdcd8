/*
 * Replays event logs written as JSON and compares the state they give, written out as text, with
 * the text expected. Two tables hold the cases: personal logs alone, and personal logs with the
 * logs of their shared vaults merged in under a prefix. The other tests check what that text
 * cannot show, such as whether an account shares its texts with the event that made it, how a
 * search ends in a ring of folders and which values compare equal.
 */
#include "core/features/perso_vault/perso_vault_state.h"
#include "tests/core/features/perso_vault/replay_support.h"

#include <gtest/gtest.h>

#include <any>
#include <concepts>
#include <memory>
#include <span>
#include <vector>

namespace lockwren::testing {
namespace {

// One row of the table of personal logs. Its pointers refer to string literals, so a row owns
// nothing and can be copied freely. The expected text has a line for each element, ended by a line
// feed, and is empty for a state without elements.
struct ReplayCase {
    const char* name;
    const char* events;
    const char* expected;
    // Stays empty in a row that expects no report. The comparison is made all the same, so an
    // event that starts to be skipped makes such a row fail too.
    const char* skipped = "";
};

// The personal log, kind by kind: the state it gives.
const ReplayCase kPersonalCases[] = {
    {"no events", "[]", ""},
    {"internet accounts: every field, null note and secret keep; a second creation of a held id is skipped, "
     "one of a deleted id shows",
     R"([{"T":"createInternetAccount","elId":"1_1","name":"A","urls":["a.com"],"login":"l","pwd":"p",
          "note":"n","totp":"t","parentID":"0_0"},
         {"T":"createInternetAccount","elId":"1_2","name":"B","urls":[],"login":"","pwd":"","parentID":"0_0"},
         {"T":"editInternetAccountName","elId":"1_1","name":"A2"},
         {"T":"editInternetAccountLogin","elId":"1_1","login":"l2"},
         {"T":"editInternetAccountPassword","elId":"1_1","pwd":"p2"},
         {"T":"editInternetAccountUrls","elId":"1_1","urls":["x.org","y.org"]},
         {"T":"editInternetAccountNote","elId":"1_1","note":null},
         {"T":"editInternetAccountTotp","elId":"1_1","totp":null},
         {"T":"moveInternetAccount","elId":"1_1","parentID":"1_9"},
         {"T":"editInternetAccountNote","elId":"1_2","note":"n2"},
         {"T":"editInternetAccountTotp","elId":"1_2","totp":"t2"},
         {"T":"editInternetAccountName","elId":"9_9","name":"nobody"},
         {"T":"createInternetAccount","elId":"1_3","name":"C","urls":[],"login":"","pwd":"c","parentID":"0_0"},
         {"T":"deleteInternetAccount","elId":"1_3"},
         {"T":"deleteInternetAccount","elId":"7_7"},
         {"T":"createInternetAccount","elId":"1_1","name":"A3","urls":[],"login":"","pwd":"p3","parentID":"0_0"},
         {"T":"createInternetAccount","elId":"1_3","name":"C2","urls":[],"login":"","pwd":"c2","parentID":"0_0"}])",
     "IA 1_1 'A2' in 1_9 login=l2 pwd=p2 note=n totp=t urls=x.org;y.org;\n"
     "IA 1_2 'B' in 0_0 login= pwd= note=n2 totp=t2 urls=\n"
     "IA 1_3 'C2' in 0_0 login= pwd=c2 note=- totp=- urls=\n",
     "Skipped a \"createInternetAccount\" event of the personal log: Element 1_1 already exists; the first "
     "one "
     "is kept\n"},
    {"secure codes: edits, null note keeps, move to a missing folder, a second creation of a held id is "
     "skipped",
     R"([{"T":"createSecureCode","elId":"1_1","name":"S","code":"1234","parentID":"0_0","note":"n"},
         {"T":"createSecureCode","elId":"1_2","name":"T","code":"0","parentID":"0_0"},
         {"T":"editSecureCodeName","elId":"1_1","name":"S2"},
         {"T":"editSecureCodeCode","elId":"1_1","code":"9999"},
         {"T":"editSecureCodeNote","elId":"1_1","note":null},
         {"T":"moveSecureCode","elId":"1_1","parentID":"no_such_folder"},
         {"T":"createSecureCode","elId":"1_2","name":"T2","code":"1","parentID":"0_0"},
         {"T":"createSecureCode","elId":"1_3","name":"U","code":"2","parentID":"0_0"},
         {"T":"deleteSecureCode","elId":"1_3"}])",
     "SC 1_1 'S2' in no_such_folder code=9999 note=n\n"
     "SC 1_2 'T' in 0_0 code=0 note=-\n",
     "Skipped a \"createSecureCode\" event of the personal log: Element 1_2 already exists; the first one is "
     "kept\n"},
    {"connector accounts: a second creation with the same id gives a second element",
     R"([{"T":"createConnectorAccount","elId":"1_1","name":"K","url":"u","login":"l","pwd":"p","parentID":"0_0",
          "accountData":[{"a":1}]},
         {"T":"createConnectorAccount","elId":"1_1","name":"K'","url":"u","login":"l","pwd":"p","parentID":"0_0",
          "accountData":[]},
         {"T":"editConnectorAccountName","elId":"1_1","name":"K2"},
         {"T":"editConnectorAccountNote","elId":"1_1","note":"n"},
         {"T":"editConnectorAccountNote","elId":"1_1","note":null},
         {"T":"editConnectorAccountData","elId":"1_1","accountData":[{"b":2}]},
         {"T":"moveConnectorAccount","elId":"1_1","parentID":"1_5"},
         {"T":"createConnectorAccount","elId":"1_2","name":"Z","url":"u","login":"l","pwd":"p","parentID":"0_0",
          "accountData":[]},
         {"T":"deleteConnectorAccount","elId":"1_2"}])",
     "CA 1_1 'K2' in 1_5 url=u login=l pwd=p note=n data=[{\"b\":2}]\n"
     "CA 1_1 'K2' in 1_5 url=u login=l pwd=p note=n data=[{\"b\":2}]\n"},
    {"folders: duplicates, rename and delete both, content of a deleted folder stays",
     R"([{"T":"createFolder","elId":"1_1","name":"F","parentID":"0_0"},
         {"T":"createFolder","elId":"1_1","name":"F again","parentID":"0_0"},
         {"T":"createFolder","elId":"1_2","name":"G","parentID":"0_0"},
         {"T":"editFolder","elId":"1_1","name":"F2"},
         {"T":"moveFolder","elId":"1_2","parentID":"1_1"},
         {"T":"createInternetAccount","elId":"1_3","name":"A","urls":[],"login":"","pwd":"","parentID":"1_1"},
         {"T":"deleteFolder","elId":"1_1"}])",
     "F 1_2 'G' in 1_1\n"
     "IA 1_3 'A' in 1_1 login= pwd= note=- totp=- urls=\n"},
    {"credit cards: every edit; a null cvv clears it",
     R"([{"T":"createCreditCard","elId":"1_1","cardTitle":"Visa","cardNumber":"4111","nameOnCard":"Ann",
          "expiryDate":"2027-01-01T00:00:00.000","postalCode":"75001","cvv":"123"},
         {"T":"editCreditCardTitle","elId":"1_1","cardTitle":"Visa2"},
         {"T":"editCreditCardNumber","elId":"1_1","cardNumber":"4222"},
         {"T":"editCreditCardNameOnCard","elId":"1_1","nameOnCard":"Bob"},
         {"T":"editCreditCardExpiryDate","elId":"1_1","expiryDate":"2028-02-01T00:00:00.000"},
         {"T":"editCreditCardPostalCode","elId":"1_1","postalCode":"69001"},
         {"T":"editCreditCardCvv","elId":"1_1","cvv":null},
         {"T":"createCreditCard","elId":"1_2","cardTitle":"X","cardNumber":"1","nameOnCard":"X",
          "expiryDate":"2027-01-01T00:00:00.000","postalCode":"1"},
         {"T":"deleteCreditCard","elId":"1_2"}])",
     "CC 1_1 'Visa2' 4222 Bob 2028-02-01T00:00:00.000 69001 cvv=-\n"},
    {"ibans",
     R"([{"T":"createIban","elId":"1_1","ibanTitle":"Bank","ibanNumber":"FR76","bic":"B","holderName":"Ann"},
         {"T":"editIbanTitle","elId":"1_1","ibanTitle":"Bank2"},
         {"T":"editIbanNumber","elId":"1_1","ibanNumber":"FR77"},
         {"T":"editIbanBic","elId":"1_1","bic":"C"},
         {"T":"editIbanHolderName","elId":"1_1","holderName":"Bob"},
         {"T":"createIban","elId":"1_2","ibanTitle":"X","ibanNumber":"X","bic":"X","holderName":"X"},
         {"T":"deleteIban","elId":"1_2"}])",
     "IB 1_1 'Bank2' FR77 C Bob\n"},
    {"devices: the date of the addition is kept; a removal of an unknown index changes nothing",
     R"([{"T":"addDevice","deviceIndex":1,"name":"Laptop","appVersion":"6.0.0","date":"2024-03-05T14:07:09.120"},
         {"T":"addDevice","deviceIndex":2,"name":"Phone","appVersion":"6.0.1"},
         {"T":"removeDevice","index":2},
         {"T":"removeDevice","index":5}])",
     "DV 1 Laptop 6.0.0 2024-03-05T14:07:09.120\n"},
    {"trusted contacts and their backup flags",
     R"([{"T":"addTrustedContact","contactRelationshipID":"r1","name":"Eve","secretKey":"k"},
         {"T":"addTrustedContact","contactRelationshipID":"r2","name":"Dan","secretKey":"k"},
         {"T":"confirmTrustedContact","contactRelationshipID":"r1","serverId":"v9"},
         {"T":"editTrustedContactName","contactRelationshipID":"r1","name":"Eva"},
         {"T":"myDataBackup","contactRelationshipID":"r1"},
         {"T":"contactDataBackup","contactRelationshipID":"r1"},
         {"T":"cancelContactDataBackup","contactRelationshipID":"r1"},
         {"T":"myPasswordBackup","contactRelationshipID":"r1"},
         {"T":"cancelMyPasswordBackup","contactRelationshipID":"r1"},
         {"T":"contactPasswordBackup","contactRelationshipID":"r1","passwordBackupKey":"pbk"},
         {"T":"cancelContactPasswordBackup","contactRelationshipID":"r1"},
         {"T":"contactPasswordBackup","contactRelationshipID":"r1","passwordBackupKey":"pbk"},
         {"T":"myDataBackup","contactRelationshipID":"r2"},
         {"T":"cancelMyDataBackup","contactRelationshipID":"r2"},
         {"T":"addTrustedContact","contactRelationshipID":"r3","name":"Gone","secretKey":"k"},
         {"T":"dropTrustedContact","contactRelationshipID":"r3"}])",
     "TC r1 'Eva' server=v9 pending=0 flags=1001\n"
     "TC r2 'Dan' server=- pending=1 flags=0000\n"},
    {"shared vaults in the personal log; kinds without effect",
     R"([{"T":"createSharedVault","elId":"1_5","serverId":"s5","secretKey":"k"},
         {"T":"createSharedVault","elId":"1_6","serverId":"s6","secretKey":"k"},
         {"T":"createSharedVault","elId":"1_7","serverId":"s7","secretKey":"k"},
         {"T":"createSharedVault","elId":"1_5","serverId":"s5b","secretKey":"k"},
         {"T":"dropSharedVault","elId":"1_6"},
         {"T":"moveSharedVaultIntoFolder","sharedVaultId":"1_6","elId":"1_1"},
         {"T":"moveSharedVaultIntoFolder","sharedVaultId":"1_7","elId":"1_1"},
         {"T":"moveSharedVaultIntoFolder","sharedVaultId":"1_7","elId":"1_2"},
         {"T":"sharedVaultSetUniqueElement"},
         {"T":"giveSharedVaultOwnership","idx":1},
         {"T":"removeSharedVaultOwnership","idx":1},
         {"T":"updateMasterPassword","deviceIndex":1,"masterPwd":"pw"},
         {"T":"generatePasswordBackupKey","passwordBackupKey":"k"},
         {"T":"futureKind","x":1},
         {"T":"unknownEvent"}])",
     "SV 1_5 '' []\n"
     "SV 1_7 '' []\n"
     "SVF 1_6 in 1_1\n"
     "SVF 1_7 in 1_2\n"},
    {"a shared vault's own kinds in the personal log are passed over and reported",
     R"([{"T":"createFolder","elId":"1_1","name":"F","parentID":"0_0"},
         {"T":"sharedVaultEditName","name":"N"},
         {"T":"sharedVaultAddRecipient","idx":1,"serverId":"s","name":"R"},
         {"T":"sharedVaultRemoveRecipient","idx":1},
         {"T":"createFolder","elId":"1_2","name":"G","parentID":"0_0"}])",
     "F 1_1 'F' in 0_0\n"
     "F 1_2 'G' in 0_0\n",
     "Skipped a \"sharedVaultEditName\" event of the personal log: Cannot add a shared vault event to a "
     "regular vault\n"
     "Skipped a \"sharedVaultAddRecipient\" event of the personal log: Cannot add a shared vault event to a "
     "regular vault\n"
     "Skipped a \"sharedVaultRemoveRecipient\" event of the personal log: Cannot add a shared vault event to "
     "a "
     "regular vault\n"},
};

// Joins the reports in the order they were collected, a line feed after each, which is the shape
// of the `skipped` texts in the tables. No reports give an empty string, equal to the tables'
// default.
std::string describeSkipped(const std::vector<SkippedEvent>& skipped)
{
    std::string out;
    for (const auto& s : skipped)
        out += s.describe() + "\n";
    return out;
}

// How a repeated creation ends depends on the kind. Internet accounts and secure codes keep the
// first element and report the second, unless the first was deleted: 1_3 is created as C, deleted,
// and created again as C2. Connector accounts and folders accept both, and later events for that
// id reach both, so the connector row expects two equal lines for 1_1, and the folder row has no
// 1_1 left after its deletion.
TEST(PersoEventReplay, PersonalLogKindByKind)
{
    for (const auto& c : kPersonalCases) {
        SCOPED_TRACE(c.name);
        std::vector<SkippedEvent> skipped;
        // The second argument lists the shared vaults, none here. The events are a temporary that
        // ends with this statement, so the checks below already rely on the state keeping what it
        // needs of them.
        const auto state = PersoVaultStateUnlocked::initWithEvents(eventsFrom(c.events), {}, &skipped);
        // Null is read kind by kind: in an edit, a null note or totp leaves the old text, while a
        // null cvv clears it, shown as cvv=-. Backup flags are set and cancelled one by one: r1
        // ends at 1001, because myDataBackup was never cancelled, contactPasswordBackup was set
        // again after its cancellation, and the two flags between them were cancelled. The edit of
        // 9_9 and the deletion of 7_7 find no element and change nothing.
        EXPECT_EQ(describe(*state), c.expected);
        // Not all that is without effect is reported. A second creation of a held account and a
        // shared vault's own kind in a personal log are; edits of unknown ids, unknown kinds such
        // as futureKind and kinds such as updateMasterPassword pass in silence.
        EXPECT_EQ(describeSkipped(skipped), c.skipped);
    }
}

TEST(PersoEventReplay, TheSameLogGivesAnEqualStateAndUnknownEventsChangeNothing)
{
    // Picks the row with the internet accounts by its position, so a row put in before it would
    // change what this test covers.
    const auto events = eventsFrom(kPersonalCases[1].events);
    auto withUnknown = events;
    // The unknown event lands between the third and the fourth, after the edit of the name and
    // before that of the login, so it has both a state to disturb and later events to hinder. The
    // log needs at least three events for this position to be valid.
    withUnknown.insert(withUnknown.begin() + 3, LockWrenEvent::fromJsonSafe(parseJson(R"({"T":"newKind"})")));
    EXPECT_EQ(describe(*PersoVaultStateUnlocked::initWithEvents(events, {})),
              describe(*PersoVaultStateUnlocked::initWithEvents(withUnknown, {})));
}

// An account replayed from its creation holds the creation's texts, not copies: whether the log is
// replayed whole or a run at a time with its elements made beforehand, as an unlock does; an edit
// replaces only the text it changes, and the state keeps the event's values alive.
TEST(PersoEventReplay, AnAccountHoldsItsCreationsTextsUntilAnEditReplacesOne)
{
    const auto events = eventsFrom(
        R"([{"T":"createInternetAccount","elId":"1_1","name":"A","urls":["https://a.example/a/long/path"],
             "login":"a login longer than a short text","pwd":"a password longer than a short text",
             "note":"a note longer than a short text","totp":"JBSWY3DPEHPK3PXP","parentID":"0_0"},
            {"T":"editInternetAccountPassword","elId":"1_1","pwd":"q"}])");
    // A reference into the first event, whose fields give the addresses compared below, so
    // `events` has to outlive the checks.
    const auto& created = events[0].as<InternetAccountCreationEvent>()->fields();
    // Compares addresses, because a copy would have equal text and pass a comparison by value. The
    // password is left out, as the second event replaces it; it is checked on its own below.
    const auto holdsCreationTexts = [&created](const InternetAccountState& account) {
        return &account.urls() == &created.urls && &account.login() == &created.login &&
               &account.note() == &created.note && &account.totp() == &created.totp;
    };

    const auto created1 = PersoVaultStateUnlocked::initWithEvents(std::span(events).first(1), {});
    EXPECT_TRUE(holdsCreationTexts(created1->internetAccounts().at(0)));
    EXPECT_EQ(&created1->internetAccounts()[0].password(), &created.pwd);

    // With the edit replayed too, the other texts must keep their addresses. An edit that rebuilt
    // the account from copies would still give the right text, but would fail here.
    const auto whole = PersoVaultStateUnlocked::initWithEvents(events, {});
    EXPECT_TRUE(holdsCreationTexts(whole->internetAccounts().at(0)));
    EXPECT_EQ(whole->internetAccounts()[0].password(), "q");

    for (const bool madeBeforehand : {false, true}) {
        SCOPED_TRACE(madeBeforehand ? "made beforehand" : "made while replayed");
        // The calls go in this order: expect, then prepare if elements are made beforehand, then
        // apply for the events in log order, then finish. The result has to match `whole`, which
        // was replayed in one call.
        PersoVaultReplay replay;
        replay.expect(events.size());
        // Holds pointers to the events without owning them, in log order. The third argument of
        // apply is a position in this run, so event e of the log has to be entry e here.
        const std::vector<const LockWrenEvent*> run{&events[0], &events[1]};
        // Stays empty in the round that makes elements during the replay. In that round apply gets
        // a null pointer, not the address of this empty value.
        std::any prepared = madeBeforehand ? replay.prepare(run) : std::any();
        for (std::size_t e = 0; e < events.size(); ++e)
            replay.apply(events[e], madeBeforehand ? &prepared : nullptr, e);
        const auto state = replay.finish({});
        EXPECT_TRUE(holdsCreationTexts(state->internetAccounts().at(0)));
        EXPECT_EQ(describe(*state), describe(*whole));
    }

    // Declared outside the block, so it is still there when `own` is destroyed at the end of it.
    // The login read afterwards is the event's text and not a copy, so the state must share in
    // owning it; with a bare address the last check would read freed memory.
    std::shared_ptr<const PersoVaultStateUnlocked> outliving;
    {
        const auto own = eventsFrom(R"([{"T":"createInternetAccount","elId":"1_1","name":"A","urls":[],
                                         "login":"a login longer than a short text","pwd":"p","parentID":"0_0"}])");
        outliving = PersoVaultStateUnlocked::initWithEvents(own, {});
    }
    EXPECT_EQ(outliving->internetAccounts().at(0).login(), "a login longer than a short text");
}

struct SharedCase {
    const char* name;
    const char* personal;
    // Pairs of a shared vault's id and its log. The order is kept as written, because the expected
    // text depends on it: the row with 1_6 before 1_5 expects the folders of 1_6 first.
    std::vector<std::pair<std::string, std::string>> shared;
    const char* expected;
    const char* skipped = "";
};

// Elements of a shared log get the vault's id and a slash before their own id and their parent's:
// 2_1_2 in 2_1_1 of vault 1_5 becomes 1_5/2_1_2 in 1_5/2_1_1. A root folder 1_5/0_0 follows the
// vault's own folders and sits in the personal folder the vault was moved to, or else in 0_0.
// After sharedVaultSetUniqueElement there is no root folder, and elements created in 0_0 sit
// straight in the personal folder, marked `one`.
const SharedCase kSharedCases[] = {
    {"named shared vault with one recipient, placed in a personal folder",
     R"([{"T":"createFolder","elId":"1_1","name":"Home","parentID":"0_0"},
         {"T":"createSharedVault","elId":"1_5","serverId":"s","secretKey":"k"},
         {"T":"moveSharedVaultIntoFolder","sharedVaultId":"1_5","elId":"1_1"}])",
     {{"1_5", R"([{"T":"sharedVaultEditName","name":"Family"},
                  {"T":"sharedVaultAddRecipient","idx":1,"serverId":"v1","name":"Ann"},
                  {"T":"createFolder","elId":"2_1_1","name":"Sub","parentID":"0_0"},
                  {"T":"createInternetAccount","elId":"2_1_2","name":"A","urls":[],"login":"","pwd":"",
                   "parentID":"0_0"},
                  {"T":"moveInternetAccount","elId":"2_1_2","parentID":"2_1_1"},
                  {"T":"giveSharedVaultOwnership","idx":1},
                  {"T":"futureKind"}])"}},
     "F 1_1 'Home' in 0_0\n"
     "F 1_5/2_1_1 'Sub' in 1_5/0_0\n"
     "F 1_5/0_0 'Family' in 1_1 sv\n"
     "IA 1_5/2_1_2 'A' in 1_5/2_1_1 login= pwd= note=- totp=- urls=\n"
     "SV 1_5 'Family' [1:Ann@v1;]\n"
     "SVF 1_5 in 1_1\n"},
    {"edits and deletions inside a shared vault reach only its prefixed elements",
     R"([{"T":"createSharedVault","elId":"1_5","serverId":"s","secretKey":"k"},
         {"T":"createInternetAccount","elId":"a","name":"Personal","urls":[],"login":"","pwd":"p","parentID":"0_0"}])",
     {{"1_5",
       R"([{"T":"createInternetAccount","elId":"a","name":"A","urls":[],"login":"","pwd":"p","parentID":"0_0"},
                  {"T":"editInternetAccountPassword","elId":"a","pwd":"q"},
                  {"T":"editInternetAccountNote","elId":"a","note":"n"},
                  {"T":"createFolder","elId":"f","name":"F","parentID":"0_0"},
                  {"T":"editFolder","elId":"f","name":"F2"},
                  {"T":"createSecureCode","elId":"c","name":"C","code":"1","parentID":"f"},
                  {"T":"editSecureCodeCode","elId":"c","code":"2"},
                  {"T":"createConnectorAccount","elId":"k","name":"K","url":"u","login":"l","pwd":"p",
                   "parentID":"0_0","accountData":[]},
                  {"T":"editConnectorAccountName","elId":"k","name":"K2"},
                  {"T":"deleteConnectorAccount","elId":"k"},
                  {"T":"createFolder","elId":"g","name":"G","parentID":"f"},
                  {"T":"deleteFolder","elId":"g"}])"}},
     "F 1_5/f 'F2' in 1_5/0_0\n"
     "F 1_5/0_0 '...' in 0_0 sv\n"
     "IA a 'Personal' in 0_0 login= pwd=p note=- totp=- urls=\n"
     "IA 1_5/a 'A' in 1_5/0_0 login= pwd=q note=n totp=- urls=\n"
     "SC 1_5/c 'C' in 1_5/f code=2 note=-\n"
     "SV 1_5 '...' []\n"},
    {"without a name event the root folder and the description are named ...",
     R"([{"T":"createSharedVault","elId":"1_5","serverId":"s","secretKey":"k"}])",
     {{"1_5", R"([{"T":"createSecureCode","elId":"2_1_1","name":"S","code":"1","parentID":"0_0"}])"}},
     "F 1_5/0_0 '...' in 0_0 sv\n"
     "SC 1_5/2_1_1 'S' in 1_5/0_0 code=1 note=-\n"
     "SV 1_5 '...' []\n"},
    {"one-element shared vault: no root folder, the element sits in the personal folder",
     R"([{"T":"createFolder","elId":"1_1","name":"Home","parentID":"0_0"},
         {"T":"createSharedVault","elId":"1_5","serverId":"s","secretKey":"k"},
         {"T":"moveSharedVaultIntoFolder","sharedVaultId":"1_5","elId":"1_1"}])",
     {{"1_5", R"([{"T":"sharedVaultSetUniqueElement"},
                  {"T":"sharedVaultEditName","name":"Solo"},
                  {"T":"sharedVaultAddRecipient","idx":2,"serverId":"v2","name":"Bo"},
                  {"T":"createInternetAccount","elId":"2_1_1","name":"A","urls":[],"login":"","pwd":"",
                   "parentID":"0_0"},
                  {"T":"createConnectorAccount","elId":"2_1_2","name":"K","url":"u","login":"l","pwd":"p",
                   "parentID":"0_0","accountData":[]}])"}},
     "F 1_1 'Home' in 0_0\n"
     "IA 1_5/2_1_1 'A' in 1_1 login= pwd= note=- totp=- urls= one\n"
     "CA 1_5/2_1_2 'K' in 1_1 url=u login=l pwd=p note=- data=[] one\n"
     "SV 1_5 'Solo' [2:Bo@v2;]\n"
     "SVF 1_5 in 1_1\n"},
    {"an element created before the flag keeps its prefixed parent; a move is prefixed",
     R"([{"T":"createSharedVault","elId":"1_5","serverId":"s","secretKey":"k"}])",
     {{"1_5", R"([{"T":"createSecureCode","elId":"a","name":"S","code":"1","parentID":"0_0"},
                  {"T":"sharedVaultSetUniqueElement"},
                  {"T":"createSecureCode","elId":"b","name":"T","code":"2","parentID":"0_0"},
                  {"T":"moveSecureCode","elId":"b","parentID":"f"}])"}},
     "SC 1_5/a 'S' in 1_5/0_0 code=1 note=-\n"
     "SC 1_5/b 'T' in 1_5/f code=2 note=- one\n"
     "SV 1_5 '...' []\n"},
    {"a dropped shared vault still handed over: elements and root folder, no description",
     R"([{"T":"createSharedVault","elId":"1_5","serverId":"s","secretKey":"k"},
         {"T":"dropSharedVault","elId":"1_5"}])",
     {{"1_5", R"([{"T":"createFolder","elId":"x","name":"X","parentID":"0_0"}])"}},
     "F 1_5/x 'X' in 1_5/0_0\n"
     "F 1_5/0_0 '...' in 0_0 sv\n"},
    {"recipients with the same index are both added and both removed",
     R"([{"T":"createSharedVault","elId":"1_5","serverId":"s","secretKey":"k"}])",
     {{"1_5", R"([{"T":"sharedVaultAddRecipient","idx":1,"serverId":"v1","name":"A"},
                  {"T":"sharedVaultAddRecipient","idx":1,"serverId":"v1","name":"A again"},
                  {"T":"sharedVaultAddRecipient","idx":2,"serverId":"v2","name":"B"},
                  {"T":"sharedVaultRemoveRecipient","idx":1}])"}},
     "F 1_5/0_0 '...' in 0_0 sv\n"
     "SV 1_5 '...' [2:B@v2;]\n"},
    {"kinds a shared vault cannot hold are passed over; the rest applies",
     R"([{"T":"createSharedVault","elId":"1_5","serverId":"s","secretKey":"k"}])",
     {{"1_5", R"([{"T":"createCreditCard","elId":"c","cardTitle":"V","cardNumber":"4","nameOnCard":"A",
                   "expiryDate":"2027-01-01T00:00:00.000","postalCode":"1"},
                  {"T":"createIban","elId":"i","ibanTitle":"B","ibanNumber":"F","bic":"B","holderName":"A"},
                  {"T":"addDevice","deviceIndex":3,"name":"D","appVersion":"6"},
                  {"T":"removeDevice","index":3},
                  {"T":"addTrustedContact","contactRelationshipID":"r","name":"E","secretKey":"k"},
                  {"T":"createSharedVault","elId":"x","serverId":"s","secretKey":"k"},
                  {"T":"dropSharedVault","elId":"x"},
                  {"T":"generatePasswordBackupKey","passwordBackupKey":"k"},
                  {"T":"createSecureCode","elId":"a","name":"S","code":"1","parentID":"0_0"}])"}},
     "F 1_5/0_0 '...' in 0_0 sv\n"
     "SC 1_5/a 'S' in 1_5/0_0 code=1 note=-\n"
     "SV 1_5 '...' []\n",
     "Skipped a \"createCreditCard\" event of shared vault 1_5: Credit card cannot be shared\n"
     "Skipped a \"createIban\" event of shared vault 1_5: Iban cannot be shared\n"
     "Skipped a \"addDevice\" event of shared vault 1_5: Cannot add device on a shared vault\n"
     "Skipped a \"removeDevice\" event of shared vault 1_5: Cannot remove device on a shared vault\n"
     "Skipped a \"addTrustedContact\" event of shared vault 1_5: No trusted contacts on a shared vault\n"
     "Skipped a \"createSharedVault\" event of shared vault 1_5: Cannot create a shared vault in a shared "
     "vault\n"
     "Skipped a \"dropSharedVault\" event of shared vault 1_5: Cannot drop a shared vault in a shared vault\n"
     "Skipped a \"generatePasswordBackupKey\" event of shared vault 1_5: This kind cannot be applied in a "
     "shared vault\n"},
    {"two shared vaults in map order after every personal folder; an empty list adds nothing",
     R"([{"T":"createSharedVault","elId":"1_6","serverId":"s","secretKey":"k"},
         {"T":"createSharedVault","elId":"1_5","serverId":"s","secretKey":"k"},
         {"T":"createSharedVault","elId":"1_7","serverId":"s","secretKey":"k"},
         {"T":"createFolder","elId":"1_1","name":"P","parentID":"0_0"}])",
     {{"1_6", R"([{"T":"createFolder","elId":"x","name":"X6","parentID":"0_0"}])"},
      {"1_5", R"([{"T":"createFolder","elId":"x","name":"X5","parentID":"0_0"}])"},
      {"1_7", "[]"}},
     "F 1_1 'P' in 0_0\n"
     "F 1_6/x 'X6' in 1_6/0_0\n"
     "F 1_6/0_0 '...' in 0_0 sv\n"
     "F 1_5/x 'X5' in 1_5/0_0\n"
     "F 1_5/0_0 '...' in 0_0 sv\n"
     "SV 1_6 '...' []\n"
     "SV 1_5 '...' []\n"
     "SV 1_7 '' []\n"},
};

// The prefix keeps equal ids apart: the personal account a keeps password p, while the edit of a
// in the log of 1_5 gives 1_5/a the password q. The personal log decides whether the vault has an
// SV line, its own log what it contains. So a dropped vault whose log is still handed over shows
// its folders without an SV line, and a vault with an empty log shows an SV line without a root
// folder.
TEST(SharedVaultEventReplay, SharedLogsIntoThePersonalState)
{
    for (const auto& c : kSharedCases) {
        SCOPED_TRACE(c.name);
        SharedVaultEventLists shared;
        for (const auto& [id, events] : c.shared)
            shared.emplace_back(id, eventsFrom(events));
        std::vector<SkippedEvent> skipped;
        // The personal log and the shared logs report into one list. The text of a report tells
        // them apart: `of the personal log` or `of shared vault 1_5`.
        const auto state = PersoVaultStateUnlocked::initWithEvents(eventsFrom(c.personal), shared, &skipped);
        // A vault whose log has events but no name is called `...`, while one with an empty log
        // has an empty name. Recipients are removed by index: of three with the indexes 1, 1 and
        // 2, the removal of 1 leaves the last alone.
        EXPECT_EQ(describe(*state), c.expected);
        // Kinds a shared vault cannot hold are reported with their reason and the replay goes on,
        // so the secure code that follows eight refused events still appears. A futureKind passes
        // without a report, as it does in a personal log.
        EXPECT_EQ(describeSkipped(skipped), c.skipped);
    }
}

TEST(PersoVaultState, QueriesListByExactParentAndReturnFreshLists)
{
    // The parent of Orphan is not a folder of this log. The folder must not be moved up to the top
    // for that, so the first query below finds two folders and not three.
    const auto state = PersoVaultStateUnlocked::initWithEvents(
        eventsFrom(R"([{"T":"createFolder","elId":"1_1","name":"F","parentID":"0_0"},
                       {"T":"createFolder","elId":"1_2","name":"G","parentID":"1_1"},
                       {"T":"createFolder","elId":"1_3","name":"Orphan","parentID":"gone"},
                       {"T":"createInternetAccount","elId":"1_4","name":"A","urls":[],"login":"","pwd":"",
                        "parentID":"1_1"},
                       {"T":"createSecureCode","elId":"1_5","name":"S","code":"1","parentID":"1_1"},
                       {"T":"createConnectorAccount","elId":"1_6","name":"K","url":"u","login":"l","pwd":"p",
                        "parentID":"0_0","accountData":[]},
                       {"T":"createSharedVault","elId":"1_7","serverId":"s","secretKey":"k"}])"),
        {{"1_7", eventsFrom(R"([{"T":"createInternetAccount","elId":"a","name":"B","urls":[],"login":"",
                                 "pwd":"","parentID":"0_0"}])")}});
    EXPECT_EQ(state->listFoldersWithParentID("0_0").size(), 2u); // F and the shared vault's root
    EXPECT_EQ(state->listFoldersWithParentID("1_1").at(0).id(), "1_2");
    EXPECT_EQ(state->listInternetAccountsWithParentID("1_1").size(), 1u);
    // What a shared vault contains is found under the prefixed id of its root: account a has
    // parent 0_0 in its own log, and 1_7/0_0 here.
    EXPECT_EQ(state->listInternetAccountsWithParentID("1_7/0_0").at(0).id(), "1_7/a");
    EXPECT_EQ(state->listCodesWithParentID("1_1").size(), 1u);
    EXPECT_EQ(state->listConnectorAccountsWithParentID("0_0").size(), 1u);
    EXPECT_TRUE(state->listCodesWithParentID("1_").empty()); // exact text, no prefix match

    // Clears a list that came from the state and asks again. A caller may change what it gets
    // without the state changing with it.
    auto list = state->listFoldersWithParentID("0_0");
    list.clear();
    EXPECT_EQ(state->listFoldersWithParentID("0_0").size(), 2u);

    const auto empty = PersoVaultStateUnlocked::initWithEvents({}, {});
    EXPECT_TRUE(empty->listFoldersWithParentID("0_0").empty());
    EXPECT_FALSE(empty->hasSharedVaultChild("0_0"));
}

TEST(PersoVaultState, HasSharedVaultChildAtAnyDepthAndThroughCycles)
{
    // Folders a and c are at the top, b is inside a, and x and y form a ring cut off from 0_0.
    // Vault s1 is placed in b and vault s2 in c.
    const auto personal = eventsFrom(R"([
        {"T":"createFolder","elId":"a","name":"A","parentID":"0_0"},
        {"T":"createFolder","elId":"b","name":"B","parentID":"a"},
        {"T":"createFolder","elId":"c","name":"C","parentID":"0_0"},
        {"T":"createFolder","elId":"x","name":"X","parentID":"y"},
        {"T":"createFolder","elId":"y","name":"Y","parentID":"x"},
        {"T":"createSharedVault","elId":"s1","serverId":"s","secretKey":"k"},
        {"T":"moveSharedVaultIntoFolder","sharedVaultId":"s1","elId":"b"},
        {"T":"createSharedVault","elId":"s2","serverId":"s","secretKey":"k"},
        {"T":"moveSharedVaultIntoFolder","sharedVaultId":"s2","elId":"c"}])");
    // A name event is enough to give s1 a root folder, s1/0_0, inside b. s2 is a one-element
    // vault, so no root folder is made and its code sits in c itself.
    const auto state = PersoVaultStateUnlocked::initWithEvents(
        personal, {{"s1", eventsFrom(R"([{"T":"sharedVaultEditName","name":"N"}])")},
                   {"s2", eventsFrom(R"([{"T":"sharedVaultSetUniqueElement"},
                                         {"T":"createSecureCode","elId":"e","name":"S","code":"1",
                                          "parentID":"0_0"}])")}});
    EXPECT_TRUE(state->hasSharedVaultChild("b"));
    // The vault's root folder is found through b here, and through a and then b in the search from
    // 0_0.
    EXPECT_TRUE(state->hasSharedVaultChild("a"));
    EXPECT_TRUE(state->hasSharedVaultChild("0_0"));
    EXPECT_FALSE(state->hasSharedVaultChild("c")); // only the single element of a one-element vault
    // A search that kept no account of the folders it had been to would go from x to y, back to x,
    // and never end.
    EXPECT_FALSE(state->hasSharedVaultChild("x")); // x and y are each other's parent
    // The optional second argument is a set of folder ids. b lies under a alone, so a search that
    // takes a as done has no way to reach b.
    std::set<std::string> checked{"a"};
    // The set is read after the search is over, as && evaluates its left side first. A false
    // answer meets the expectation by itself; a true one meets it only if b is not in the set.
    EXPECT_FALSE(state->hasSharedVaultChild("0_0", &checked) && checked.contains("b"));
}

TEST(PersoVaultState, DevicesCompareByValueSharedVaultsByIdentity)
{
    const auto events = eventsFrom(R"([{"T":"addDevice","deviceIndex":1,"name":"D","appVersion":"6"},
                                       {"T":"addDevice","deviceIndex":1,"name":"D","appVersion":"6"}])");
    const auto state = PersoVaultStateUnlocked::initWithEvents(events, {});
    // Two additions with the same index give two entries, as an addition does not replace an
    // earlier one. Asserted, because the checks below read entry 1.
    ASSERT_EQ(state->devices().size(), 2u);
    EXPECT_EQ(state->devices()[0], state->devices()[1]);
    // Equal devices must hash alike, or an unordered container could miss one it holds. A change
    // to the fields that == compares has to be made with the hash in mind.
    EXPECT_EQ(std::hash<DeviceDTO>{}(state->devices()[0]), std::hash<DeviceDTO>{}(state->devices()[1]));
    EXPECT_EQ(state->devices()[0].toString(),
              "DeviceDTO(index: 1, name: D, appVersion: 6, creationDate: 2024-01-02T10:00:00.000)");
    // Checked while compiling: giving either type an == stops the build here. Code that has to
    // know whether two of them are the same must compare the objects themselves.
    static_assert(!std::equality_comparable<SharedVaultDTO>);
    static_assert(!std::equality_comparable<PersoSharedVaultRecipient>);
    // An empty optional passed to copyWith means `leave as it is`: the copy is still named N, and
    // the name is not cleared.
    EXPECT_EQ(SharedVaultDTO("N", {}).copyWith(std::nullopt).toString(),
              "SharedVaultDTO(name: N, recipients: [])");
}

} // namespace
} // namespace lockwren::testing
