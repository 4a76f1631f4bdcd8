// The internet account creation screen over a professional vault on the fake professional server: a
// creation whose upload is refused shows its failure and keeps the screen with what was typed. Its
// folder picker, in a personal and a professional vault, offers the shared vaults the user owns. The
// password history of another person's shared account restores nothing. An edition screen left open
// over the synchronisation that gives its element a new id changes no other element.
#include "app/components/lists/keyed_list_model.h"
#include "app/features/credentials/credential_list_view.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/internet_account/internet_account_form.h"
#include "app/features/internet_account/internet_account_screens.h"
#include "app/features/internet_account/internet_account_tile.h"
#include "app/features/payments/payment_forms.h"
#include "app/features/payments/payment_vault.h"
#include "app/features/secure_code/secure_code_form.h"
#include "app/features/secure_code/secure_code_screens.h"
#include "app/features/secure_code/secure_code_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/model/element_id.h"
#include "core/utils/json_parse.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/pro_shell_fixture.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVariantMap>

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>

namespace lockwren::testing::internet_account_pro_test {
namespace {

const std::string kCarol = "carol@example.org";
// The same password unlocks Carol's vault in the app and lets serverDocument() and
// uploadFromAnotherDevice() decrypt and reseal the copy held by the fake server, so both uses must
// share this constant.
const std::string kCarolPassword = "Correct-horse-battery-8";
const std::string kBob = "bob@example.org";
const std::string kBobPassword = "Correct-horse-battery-6";

class ProAccountCreation : public ProShellTest {
protected:
    // Only Carol is registered here. Bob is added by carolReceivingBobsGuest(), in the tests that
    // need a second person.
    void SetUp() override
    {
        server.addUser(kCarol, kCarolPassword);
        startShell();
    }

    // The personal vault "Home", unlocked; its index.
    int homeVault()
    {
        return static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
    }
    // Looked up again on each call and not kept, so a wait can poll it until the form appears, and
    // a check made after submitting sees the form shown at that moment and not a stale pointer.
    app::InternetAccountForm* form() const
    {
        return harness.find<app::InternetAccountForm>("InternetAccountForm");
    }
    // Carol's vault, whose recipient Bob makes her of his shared vault "Guest" (filled by `fill` before
    // the invitation), unlocked after it; its index.
    int
    carolReceivingBobsGuest(const std::function<void(ProVaultOrchestrator& bob, std::int64_t guest)>& fill)
    {
        // Carol is enrolled first, because the invitation further down addresses her by her e-mail
        // address. Her vault is not opened until the invitation has been sent.
        const int index = enrolledProVault(core, server, kCarol, kCarolPassword);
        server.addUser(kBob, kBobPassword);
        // Bob's vault is a second vault in the same core, driven through its orchestrator alone;
        // it is never the one shown in the shell.
        const auto bob = core.proVault(unlockedProVault(kBob, kBobPassword)).orchestrator();
        const std::int64_t guest = runTask(bob->sharing().createSharedFolder(std::string("Guest")));
        // The callback gets the numeric id of "Guest". To put an element into that shared vault,
        // it builds the parent id from it: guest 7 would give "7/0_0".
        fill(*bob, guest);
        runTask(bob->sharing().inviteRecipientToSharedVault(guest, kCarol));
        // An empty result means that the unlocking succeeded. EXPECT is used because the ASSERT
        // macros return without a value, which a function returning an int cannot do.
        EXPECT_TRUE(
            runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, kCarolPassword)).empty());
        return index;
    }
};

// Covers a creation that the server turns down: the user must see something, must not see the
// success message, and must find the typed name again on the same page.
TEST_F(ProAccountCreation, ARefusedUploadKeepsTheScreenAndShowsNoSuccess)
{
    showVault(unlockedProVault(kCarol, kCarolPassword));
    app::go(app::InternetAccountCreationRoute{}, harness.shell().context());
    ASSERT_TRUE(harness.waitForPage("InternetAccountCreationScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return form() && form()->isVisible(); }));

    form()->nameField()->setText(QStringLiteral("Intranet"));
    form()->passwordField()->setText(QStringLiteral("Intra-Password-9"));
    // Armed once the vault and the screen are open, so that the refusal falls on the upload of
    // this creation and is not used up by an earlier one.
    server.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
    form()->nameField()->setFocus();
    QTest::keyClick(form()->nameField(), Qt::Key_Return);
    // Any toast ends the wait, whatever its text. The check below then makes sure that it was not
    // the success message.
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
    ASSERT_TRUE(harness.idle(*container));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    // The checks that follow are about things that must not happen, so a late toast or page change
    // gets a short time to show up before they run.
    QTest::qWait(100);
    EXPECT_FALSE(toastShown(harness.shell().context().l10n->connector_account_create_success()));
    EXPECT_EQ(harness.page(), QStringLiteral("InternetAccountCreationScreen"));
    // Stops the test here if the screen was left, since the next line dereferences the form.
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->nameField()->text(), QStringLiteral("Intranet"));
}

// An element of Carol's vault waits for its upload (the server refused it) when another of her
// devices uploads an element that takes its id. Its edition screen, opened before the synchronisation
// that gives it a new id, stays open over it: its Save then changes neither element and says why. An
// element already uploaded that another device renames while its screen is open keeps its id: the
// Save changes it, compared with it as it stands. For an account, a secure code and an IBAN.
struct RenumberedEdition {
    // Identifies the row in failure output through PrintTo(), and in the test's name, where its
    // spaces become underscores.
    const char* name;
    // Queues the creation of "Mine" through a creation screen's Save whose upload is refused.
    void (*queueMine)(std::shared_ptr<ProVaultOrchestrator> pro, const app::KeptCreation& kept,
                      const app::ScreenContext& context);
    // The creation made by the other device. It is given the id that "Mine" already holds locally,
    // and its element reads "Theirs:2222" in the output of `lines`.
    LockWrenEvent (*theirs)(const std::string& id);
    // Another device's renaming of `id` to "Renamed".
    LockWrenEvent (*renamed)(const std::string& id);
    // Opens the edition screen by id alone. The id is what ties the open screen to its element,
    // hence the trouble when another element takes it over.
    void (*open)(const std::string& id, const app::ScreenContext& context);
    const char* page;
    // Changes a secret value on the form and presses Return.
    void (*edit)(const ShellHarness& harness);
    // One "name:secret" text for each element of this kind in the document, so that the tests can
    // compare every kind with the same strings.
    std::vector<std::string> (*lines)(const RawProVaultContent& document);
};

// GoogleTest finds this function by argument-dependent lookup and prints the row's name; without
// it, a failure would show the raw bytes of the struct.
void PrintTo(const RenumberedEdition& c, std::ostream* os)
{
    *os << c.name;
}

// Replaces the field's whole text and submits the form with Return, so the edition needs no
// button.
void submitFrom(QLineEdit* field, const QString& value)
{
    field->setText(value);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
}

// The fields are plain function pointers, so these lambdas can capture nothing and get all they
// need as arguments. Each row must keep to the same values, since the test bodies compare them for
// every kind: "Mine" with 1111, "Theirs" with 2222, and 3333 typed on the form.
const RenumberedEdition kRenumberedEditions[] = {
    {"account",
     [](std::shared_ptr<ProVaultOrchestrator> pro, const app::KeptCreation& kept, const app::ScreenContext&) {
         // The creation goes through the function behind the screen's Save with `kept` passed
         // along, so the test can read the new element's id from `kept` even when the upload
         // throws.
         runTask([&] {
             return app::saveProAccountCreation(
                 pro, kept, {.name = "Mine", .login = "me", .password = "1111", .parentID = "0_0"});
         });
     },
     [](const std::string& id) -> LockWrenEvent {
         return InternetAccountCreationEvent(
             {id, "Theirs", {}, "them", "2222", std::nullopt, std::nullopt, "0_0", DateTime::nowLocal()});
     },
     [](const std::string& id) -> LockWrenEvent {
         // Changes the name only. The password stays 1111 on the server, which lets the test tell
         // a renamed element from a replaced one.
         return InternetAccountNameEditionEvent(
             {.elId = id, .name = "Renamed", .date = DateTime::nowLocal()});
     },
     [](const std::string& id, const app::ScreenContext& context) {
         app::go(app::InternetAccountEditionRoute{QString::fromStdString(id)}, context);
     },
     "InternetAccountEditionScreen",
     [](const ShellHarness& harness) {
         submitFrom(harness.find<app::InternetAccountForm>("InternetAccountForm")->passwordField(),
                    QStringLiteral("3333"));
     },
     [](const RawProVaultContent& document) {
         std::vector<std::string> lines;
         for (const auto& account : document.internetAccountList())
             lines.push_back(account.name() + ":" + account.password());
         return lines;
     }},
    {"secure code",
     [](std::shared_ptr<ProVaultOrchestrator> pro, const app::KeptCreation& kept, const app::ScreenContext&) {
         runTask([&] {
             return app::saveSecureCodeCreation(app::proSecureCodeVault(pro), kept,
                                                {"Mine", "1111", "", "0_0"});
         });
     },
     [](const std::string& id) -> LockWrenEvent {
         return SecureCodeCreationEvent(
             {.elId = id, .name = "Theirs", .code = "2222", .parentID = "0_0", .note = std::nullopt});
     },
     [](const std::string& id) -> LockWrenEvent {
         return SecureCodeNameEditionEvent({.elId = id, .name = "Renamed", .date = DateTime::nowLocal()});
     },
     [](const std::string& id, const app::ScreenContext& context) {
         app::go(app::SecureCodeEditionRoute{QString::fromStdString(id)}, context);
     },
     "SecureCodeEditionScreen",
     [](const ShellHarness& harness) {
         submitFrom(harness.find<app::SecureCodeForm>("secureCodeForm")->codeField(), QStringLiteral("3333"));
     },
     [](const RawProVaultContent& document) {
         std::vector<std::string> lines;
         for (const auto& code : document.secureCodeList())
             lines.push_back(code.name() + ":" + code.code());
         return lines;
     }},
    {"IBAN",
     [](std::shared_ptr<ProVaultOrchestrator>, const app::KeptCreation& kept,
        const app::ScreenContext& context) {
         // The payment vault is taken from the screen context and not from the orchestrator
         // argument, so the vault must already be shown when this runs. Both tests call
         // showVault() before queueMine.
         const std::shared_ptr<app::PaymentVault> vault = app::openPaymentVault(context);
         // The holder's name plays the part of the secret here. "Mine" and "Theirs" have the same
         // IBAN number, so only the title and the holder tell them apart.
         const app::IbanSubmission iban{.holderName = QStringLiteral("1111"),
                                        .ibanNumber = QStringLiteral("FR7630006000011234567890189"),
                                        .ibanTitle = QStringLiteral("Mine")};
         // The recorder fills `kept`, from which the test later reads the id of the queued IBAN.
         runTask([&] { return vault->createIban(iban, kept.recorder("Mine", "")); });
     },
     [](const std::string& id) -> LockWrenEvent {
         // The last value is the holder's name, which `lines` prints after the title, giving
         // "Theirs:2222".
         return IbanCreationEvent({id, "Theirs", "FR7630006000011234567890189", "", "2222"});
     },
     [](const std::string& id) -> LockWrenEvent {
         return IbanTitleEditionEvent({.elId = id, .ibanTitle = "Renamed", .date = DateTime::nowLocal()});
     },
     [](const std::string& id, const app::ScreenContext& context) {
         app::go(app::IbanEditionRoute{QString::fromStdString(id)}, context);
     },
     "IbanEditionScreen",
     [](const ShellHarness& harness) {
         submitFrom(harness.find<QLineEdit>("holderNameField"), QStringLiteral("3333"));
     },
     [](const RawProVaultContent& document) {
         std::vector<std::string> lines;
         for (const auto& iban : document.ibanList())
             lines.push_back(iban.ibanTitle() + ":" + iban.holderName());
         return lines;
     }},
};

class EditionOfARenumberedElement : public ProAccountCreation,
                                    public ::testing::WithParamInterface<RenumberedEdition> {
protected:
    // Decrypts the server's copy anew at each call. It shows only what has been uploaded: an
    // element still waiting in the app is absent from it.
    RawProVaultContent serverDocument()
    {
        const auto opened =
            runTask(LockWrenCryptographyV2::decryptWithPassword(*server.vaultData(kCarol), kCarolPassword));
        return RawProVaultContent::fromJson(parseJson(*opened.value()));
    }
    // The server's document after another of Carol's devices applied `event` to it.
    void uploadFromAnotherDevice(const LockWrenEvent& event)
    {
        // Reads, changes and replaces the server's document without going through the app's core,
        // so the open vault learns of the event only at its next synchronisation.
        RawProVaultContent document = serverDocument();
        document.applyEvent(event);
        auto sealing =
            LockWrenCryptographyV2::encryptWithPassword(document.toJson().dump(), kCarolPassword, true);
        server.setVaultData(kCarol, runTask(std::move(sealing)));
    }
};

// Two elements claim one id. "Mine" gets it locally, "Theirs" gets it on the server, and the
// synchronisation moves "Mine" to another one. The screen still holds the old id, which now means
// "Theirs", so saving 3333 must leave both "Mine:1111" and "Theirs:2222" as they were.
TEST_P(EditionOfARenumberedElement, LeavesTheElementThatTookItsId)
{
    const RenumberedEdition& c = GetParam();
    const int index = unlockedProVault(kCarol, kCarolPassword);
    showVault(index);
    const auto pro = core.proVault(index).orchestrator();
    const app::KeptCreation kept;
    // Must come before queueMine, whose upload is the one to be refused.
    server.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
    // The refused upload makes the save throw, yet the creation stays queued in the vault. The
    // next lines rely on `kept` having recorded it all the same.
    EXPECT_ANY_THROW(c.queueMine(pro, kept, harness.shell().context()));
    ASSERT_TRUE(kept.element());
    const std::string id = kept.element()->id;

    // The server never received "Mine", so the next id it would give out is still the one "Mine"
    // holds. Without this equality there would be no collision and the rest of the test would
    // prove nothing.
    ASSERT_EQ(serverDocument().nextElementID(), id);
    uploadFromAnotherDevice(c.theirs(id));

    // The screen has to open before the synchronisation, while the id still belongs to "Mine".
    c.open(id, harness.shell().context());
    ASSERT_TRUE(harness.waitForPage(c.page));
    // Brings "Theirs" in and sends "Mine" under its new id. The check below confirms that both are
    // now on the server, which is the state the Save must not alter. Their order in the document
    // does not matter.
    runTask(pro->launchFullSynchro());
    ASSERT_THAT(c.lines(serverDocument()), ::testing::UnorderedElementsAre("Mine:1111", "Theirs:2222"));

    c.edit(harness);
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
    ASSERT_TRUE(harness.idle(*container));
    // Sends whatever the Save may have queued, so that a wrong change would show in the server's
    // document and not stay hidden in the app.
    runTask(pro->launchFullSynchro());
    EXPECT_TRUE(toastShown(harness.shell().context().l10n->element_changed_meanwhile()));
    // The page stays open along with the message, as after a refused creation.
    EXPECT_EQ(harness.page(), QString::fromLatin1(c.page));
    EXPECT_THAT(c.lines(serverDocument()), ::testing::UnorderedElementsAre("Mine:1111", "Theirs:2222"));
}

// The counterpart of the test above: a change made elsewhere under the same id must not block the
// Save.
TEST_P(EditionOfARenumberedElement, StillChangesAnElementRenamedElsewhere)
{
    const RenumberedEdition& c = GetParam();
    const int index = unlockedProVault(kCarol, kCarolPassword);
    showVault(index);
    const auto pro = core.proVault(index).orchestrator();
    const app::KeptCreation kept;
    // No refusal is armed this time, so "Mine" is uploaded at once and keeps its id from here on.
    c.queueMine(pro, kept, harness.shell().context());
    ASSERT_TRUE(kept.element());
    const std::string id = kept.element()->id;

    c.open(id, harness.shell().context());
    ASSERT_TRUE(harness.waitForPage(c.page));
    // The rename reaches the server while the form still shows "Mine"; the synchronisation then
    // brings "Renamed" into the vault beneath the open screen.
    uploadFromAnotherDevice(c.renamed(id));
    runTask(pro->launchFullSynchro());

    // The form now differs from the stored element in two fields: its name "Mine" against
    // "Renamed", and the secret 3333 against 1111. Both are written, so the result is "Mine:3333"
    // and not "Renamed:3333".
    c.edit(harness);
    // Leaving the edition page is the sign that the Save went through; the refused Save of the
    // other test stays on it.
    ASSERT_TRUE(processEventsUntil([&] { return harness.page() != QString::fromLatin1(c.page); }, 20000));
    ASSERT_TRUE(harness.idle(*container));
    runTask(pro->launchFullSynchro());
    EXPECT_FALSE(toastShown(harness.shell().context().l10n->element_changed_meanwhile()));
    // Compared with the element as it stands: the form's name and secret, as the screen showed them.
    EXPECT_THAT(c.lines(serverDocument()), ::testing::ElementsAre("Mine:3333"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EditionOfARenumberedElement, ::testing::ValuesIn(kRenumberedEditions),
                         [](const ::testing::TestParamInfo<RenumberedEdition>& param) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so "secure code" becomes "secure_code".
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The folder picker of the creation screen in a personal (false) and a professional (true) vault, each
// with a folder of its own and a shared vault "Team" of its own; the professional one is also in Bob's
// shared vault "Guest", which it does not manage.
class AccountFolderPicker : public ProAccountCreation, public ::testing::WithParamInterface<bool> {
protected:
    // The vault, filled and shown.
    void openFilledVault()
    {
        // Leaves two folders in the personal vault, Work and Team, and three in the professional
        // one, where Guest comes in through Bob's invitation.
        if (!GetParam()) {
            const int index = homeVault();
            const auto operations = app::persoVaultOperations(core, index);
            runTask(operations->elements.createFolder("Work", "0_0", GuardedFailure::alsoRaised));
            runTask(operations->shares.createSharedVault("Team", "Home"));
            showVault(index, false);
            return;
        }
        // Carol's vault exists before Bob invites her; she opens it after.
        const int index = carolReceivingBobsGuest([](ProVaultOrchestrator&, std::int64_t) {});
        // Guest was left empty by the callback, as the picker lists folders only. Carol's own Work
        // and Team are added once her vault is unlocked.
        const auto carol = core.proVault(index).orchestrator();
        runTask(carol->events().createFolder("Work", "0_0", GuardedFailure::alsoRaised));
        runTask(carol->sharing().createSharedFolder(std::string("Team")));
        showVault(index);
    }
    // The open vault's folders by name.
    std::map<std::string, std::string> folderIds() const
    {
        // The names serve as keys because each is used once here; a second folder of the same name
        // would replace the first. The vault must be shown before this is called, since the lists
        // come from the shell's context.
        std::map<std::string, std::string> ids;
        const app::CredentialListsPtr lists = app::openVaultContent(harness.shell().context())->lists();
        for (const auto& folder : lists->folders)
            ids[folder.name()] = folder.id();
        return ids;
    }
    QListView* pickerList() const
    {
        // Looks in the topmost dialog only. The result is null while no dialog is open, which lets
        // a wait poll it, and also when another dialog covers the picker.
        QWidget* dialog = harness.shell().topDialog();
        return dialog ? dialog->findChild<QListView*>(QStringLiteral("folderPickerList")) : nullptr;
    }
    // Whether the picker's row of `id` can be chosen.
    bool enabled(const std::string& id) const
    {
        // Needs the picker to be the topmost dialog, since the list is dereferenced without a
        // check.
        const auto* model = qobject_cast<const KeyedListModel*>(pickerList()->model());
        const int row = model->rowOf(QString::fromStdString(id));
        EXPECT_GE(row, 0) << id;
        // A row with no "disabled" entry counts as enabled, because a missing map value converts
        // to false. The test on `row` comes first, so an absent id never indexes the rows.
        return row >= 0 && !model->rows()[row].extra.toMap().value(QStringLiteral("disabled")).toBool();
    }
};

// Follows one account from the choice of its folder to the stored element: the picker must allow
// the vault's own folders and bar Guest, and the account must end up in Team.
TEST_P(AccountFolderPicker, OffersTheOwnSharedVaultsAndCreatesTheAccountInOne)
{
    openFilledVault();
    const auto ids = folderIds();
    // Work, Team and Guest in the professional vault; Work and Team in the personal one.
    ASSERT_EQ(ids.size(), GetParam() ? 3u : 2u);
    const std::string team = ids.at("Team");
    ASSERT_TRUE(ElementIDX::isShared(team));
    app::go(app::InternetAccountCreationRoute{}, harness.shell().context());
    ASSERT_TRUE(harness.waitForPage("InternetAccountCreationScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return form() && form()->isVisible(); }));

    auto* field = harness.find<QToolButton>("folderField");
    ASSERT_NE(field, nullptr);
    field->click();
    ASSERT_TRUE(processEventsUntil([&] { return pickerList() != nullptr; }));
    // One table serves both kinds of vault, because the loop goes over the folders that exist and
    // the personal vault never asks for Guest. A folder with an unexpected name would make at()
    // throw and fail the test.
    const std::map<std::string, bool> expected{{"Work", true}, {"Team", true}, {"Guest", false}};
    for (const auto& [name, id] : ids) {
        SCOPED_TRACE(name);
        EXPECT_EQ(enabled(id), expected.at(name));
    }

    // Counted while the picker is open, so that a higher number means a further dialog has opened
    // on top of it.
    const int before = harness.shell().dialogCount();
    const auto* model = qobject_cast<const KeyedListModel*>(pickerList()->model());
    // The signal is emitted directly, as the view does when a row is activated. Choosing a shared
    // vault does not close the picker at once: a confirmation comes first.
    Q_EMIT pickerList()->activated(model->index(model->rowOf(QString::fromStdString(team))));
    ASSERT_TRUE(processEventsUntil([&] { return harness.shell().dialogCount() > before; }));
    QTest::mouseClick(harness.shell().topDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    // Confirming must close both dialogs and hand the chosen id to the form; only then is the rest
    // typed.
    ASSERT_TRUE(
        processEventsUntil([&] { return harness.shell().dialogCount() == 0 && form()->parentID() == team; }));

    form()->nameField()->setText(QStringLiteral("Intranet"));
    form()->passwordField()->setText(QStringLiteral("Intra-Password-9"));
    form()->nameField()->setFocus();
    QTest::keyClick(form()->nameField(), Qt::Key_Return);
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    ASSERT_TRUE(harness.idle(*container));
    // The creation may still be uploading when the vault page shows, so the lists are read only
    // after the synchronisation has ended.
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    const app::CredentialListsPtr lists = app::openVaultContent(harness.shell().context())->lists();
    ASSERT_EQ(lists->internetAccounts.size(), 1u);
    EXPECT_EQ(lists->internetAccounts[0].name(), "Intranet");
    EXPECT_EQ(lists->internetAccounts[0].parentID(), team);
}

INSTANTIATE_TEST_SUITE_P(PersonalAndProfessional, AccountFolderPicker, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& kind) {
                             // ::testing::Bool() yields false and true, which become the readable
                             // suffixes "personal" and "professional".
                             return kind.param ? "professional" : "personal";
                         });

// The open vault receives, without owning (personal) or managing (professional) it, another person's
// shared vault holding "Mail", whose password that person changed once.
class RecipientPasswordHistory : public ProAccountCreation, public ::testing::WithParamInterface<bool> {
protected:
    void openReceivingVault()
    {
        if (!GetParam()) {
            const int index = homeVault();
            const auto operations = app::persoVaultOperations(core, index);
            // The pairing takes three steps: the open vault issues a code, Ann reads the contact
            // from it and accepts, and the open vault synchronises to learn of her acceptance.
            // Only after that does Ann share Team with this contact.
            const std::string code =
                runTask(operations->contacts.generateTrustedContactInvitation("Home", "Ann", std::nullopt))
                    .physicalTransferCodes;
            auto contact = runTask(ann.contacts->retrieveContactDataFromPairingCode(code));
            runTask(ann.contacts->acceptTrustedContactRelationship(contact, "Home"));
            runTask(operations->sync.launchFullSynchro());
            const std::string team = runTask(ann.shares->createSharedVault("Team", "Ann"));
            // The shared vault's id followed by "/0_0" as the parent puts the account in Team
            // itself, not in Ann's personal content.
            runTask(ann.ops->createInternetAccount("Mail", {"https://mail.example"}, "me", "old-Password-1",
                                                   std::nullopt, std::nullopt, team + "/0_0"));
            // This single change is what gives the history its second entry.
            runTask(ann.ops->editInternetAccountPassword(accountId(ann.state()->internetAccounts()),
                                                         "new-Password-2"));
            runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0",
                                                                          contact.contactRelationshipID));
            // Ann's work must reach the server before the other vault synchronises, or there would
            // be nothing for it to receive.
            ann.fullSync();
            // The invitation, then the shared vault's content.
            for (int i = 0; i < 2; ++i)
                runTask(operations->sync.launchFullSynchro());
            showVault(index, false);
            return;
        }
        const int index = carolReceivingBobsGuest([](ProVaultOrchestrator& bob, std::int64_t guest) {
            runTask(bob.events().createInternetAccount(
                "Mail", {"https://mail.example"}, "me", "old-Password-1", std::nullopt, std::nullopt,
                std::to_string(guest) + "/0_0", GuardedFailure::alsoRaised));
            bob.events().editInternetAccountPassword(accountId(bob.value().asUnlocked()->internetAccounts),
                                                     "new-Password-2");
            // Runs before the invitation, which is sent once this callback returns, so that the
            // account and its changed password are on the server when Carol opens her vault.
            runTask(bob.launchFullSynchro());
        });
        showVault(index);
    }
    // Takes a plain list, so it serves Ann's, Bob's and the open vault's accounts alike. When
    // "Mail" is missing it records a failure and returns an empty id; ADD_FAILURE is used because
    // FAIL cannot return from a function with a result.
    static std::string accountId(const std::vector<InternetAccountState>& accounts)
    {
        for (const auto& account : accounts)
            if (account.name() == "Mail") return account.id();
        ADD_FAILURE() << "no account Mail";
        return {};
    }

    // Created with the fixture, before SetUp() runs, for both kinds of vault, although only the
    // personal case makes use of her.
    SharingDevice ann{personalServer, registerSyncVault(personalServer), 1, "Ann"};
};

// The history stays readable; no entry can be restored (the edit would reach every recipient).
TEST_P(RecipientPasswordHistory, ShowsTheHistoryWithoutRestore)
{
    openReceivingVault();
    const app::CredentialListsPtr lists = app::openVaultContent(harness.shell().context())->lists();
    const std::string id = accountId(lists->internetAccounts);
    // Confirms that the account came through sharing, as the restriction under test concerns
    // shared elements.
    ASSERT_TRUE(ElementIDX::isShared(id));
    auto* view = harness.find<app::CredentialsView>("credentialsView");
    ASSERT_NE(view, nullptr);
    // The view may not list the account yet right after the vault is shown, so the test waits for
    // it before tapping.
    ASSERT_TRUE(
        processEventsUntil([&] { return view->shownElement(QString::fromStdString(id)) != nullptr; }));
    // The tap is sent only when no tile is open yet. The signal stands in for a real click on the
    // row.
    if (!view->openTileContent()) Q_EMIT view->list()->rowTapped(QString::fromStdString(id));
    ASSERT_TRUE(
        processEventsUntil([&] { return view->openTileContent() && view->openTileContent()->isVisible(); }));
    auto* history = view->openTileContent()->findChild<QToolButton*>(QStringLiteral("passwordHistoryButton"));
    ASSERT_NE(history, nullptr);
    history->click();
    ASSERT_TRUE(harness.waitForPage("PasswordHistory"));
    QWidget* page = harness.shell().router().topPage();
    // One tile each for old-Password-1 and new-Password-2: the recipient still sees the whole
    // history.
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("historyTile")).size(), 2);
    // Holds both for a page without restore buttons and for one where they are all disabled.
    for (const auto* restore : page->findChildren<QToolButton*>(QStringLiteral("restoreButton")))
        EXPECT_FALSE(restore->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(PersonalAndProfessional, RecipientPasswordHistory, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& kind) {
                             return kind.param ? "professional" : "personal";
                         });

} // namespace
} // namespace lockwren::testing::internet_account_pro_test
