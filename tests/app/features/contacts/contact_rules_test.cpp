// The decisions of the contact screens, over values: dangers, rows, menus, names, codes and links.
#include "app/features/contacts/contact_rules.h"
#include "app/features/contacts/new_contact_screens.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_state.h"
#include "tests/app/qstring_print.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace lockwren::testing::contact_rules {
namespace {

using namespace lockwren::app;

// Sets nothing but the id and the name. The backup and pending flags keep their defaults, so a
// test switches on just the flags it is about.
Contact confirmed(std::string id, std::string name)
{
    return Contact{.id = std::move(id), .name = std::move(name)};
}

TEST(ContactRules, DangerTilesFollowTheBackupsAndThePassword)
{
    Contact data = confirmed("1", "Ann");
    data.hasMyDataBackup = true;
    Contact password = confirmed("2", "Bob");
    password.hasMyMasterPasswordBackup = true;
    struct Case {
        const char* name;
        std::vector<Contact> contacts;
        bool hasPassword;
        ContactDangers expected;
    };
    // Each expected pair is noDataBackup, then noMasterPasswordBackup. Without a master password
    // there is nothing to back up, so the second stays false: no contact gives {true, false}
    // without a password and {true, true} with one. One holder per backup is enough, and the two
    // backups may lie with different contacts.
    const Case cases[] = {
        {"no contact, no password", {}, false, {true, false}},
        {"no contact, a password", {}, true, {true, true}},
        {"data only", {data}, true, {false, true}},
        {"password only", {password}, true, {true, false}},
        {"both, by two contacts", {data, password}, true, {false, false}},
        {"a pending contact counts for nothing", {confirmed("3", "Cy")}, true, {true, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contactDangers(c.contacts, c.hasPassword), c.expected) << c.name;
        // The summary must agree with the two dangers on the same input: {false, true} needs
        // attention, {false, false} does not.
        EXPECT_EQ(contactsNeedAttention(c.contacts, c.hasPassword),
                  c.expected.noDataBackup || c.expected.noMasterPasswordBackup)
            << c.name;
    }
}

TEST(ContactRules, RowLinesAndMenusFollowTheFlags)
{
    // English is fixed here because the expected headings and lines below are literal English
    // texts.
    const auto l10n = makeAppLocalizations(Language::en);
    using A = ContactTileAction;
    // Keeps the actions in menu order and drops entries without one, such as headings. Comparing
    // the result therefore checks both which actions are offered and their order.
    const auto actions = [](const std::vector<ContactMenuEntry>& menu) {
        std::vector<A> found;
        for (const auto& entry : menu)
            if (entry.action) found.push_back(*entry.action);
        return found;
    };
    // Puts two spaces before an indented line, so one list comparison covers the text, the order
    // and the nesting.
    const auto texts = [](const std::vector<ContactLine>& lines) {
        QStringList found;
        for (const auto& line : lines)
            found << (line.indented ? QStringLiteral("  ") : QString()) + line.text;
        return found;
    };

    // A pending invitation offers nothing about backups, only inviting again, editing and
    // removing, and its row has no lines.
    Contact pending = confirmed("1", "Ann");
    pending.invitationPending = true;
    EXPECT_EQ(actions(contactMenu(pending, *l10n)), (std::vector<A>{A::reinvite, A::edit, A::remove}));
    EXPECT_TRUE(contactLines(pending, *l10n).empty());

    // Confirmed, nothing entrusted either way: the contact's heading stays, with nothing under it.
    const Contact plain = confirmed("2", "Bob");
    const auto plainMenu = contactMenu(plain, *l10n);
    // With all flags off, both backups of this vault can be given. No recovery code is offered,
    // since nothing of the contact's is held here.
    EXPECT_EQ(actions(plainMenu),
              (std::vector<A>{A::initDataBackup, A::giveBackupOfMyMasterPassword, A::edit, A::remove}));
    QStringList headings;
    for (const auto& entry : plainMenu)
        if (entry.kind == ContactMenuEntry::Kind::heading) headings << entry.text;
    EXPECT_EQ(headings, (QStringList{QStringLiteral("My data"), QStringLiteral("My contact's data"),
                                     QStringLiteral("Other actions")}));
    EXPECT_TRUE(contactLines(plain, *l10n).empty());

    // With all four flags on, the two giving actions turn into their cancelling counterparts, and
    // the two code actions appear between them and the edit entry.
    Contact all = plain;
    all.hasMyDataBackup = all.hasMyMasterPasswordBackup = true;
    all.iHaveHisDataBackup = all.iHaveHisMasterPasswordBackup = true;
    const auto allMenu = contactMenu(all, *l10n);
    EXPECT_EQ(actions(allMenu),
              (std::vector<A>{A::cancelDataBackup, A::cancelMasterPasswordBackup, A::generateDataBackupCode,
                              A::generateMasterPasswordBackupCode, A::edit, A::remove}));
    // The danger mark belongs to the two cancellations and the removal alone. Making a recovery
    // code or editing must not carry it. Headings have no action and are skipped.
    for (const auto& entry : allMenu) {
        if (!entry.action) continue;
        const bool danger = *entry.action == A::cancelDataBackup ||
                            *entry.action == A::cancelMasterPasswordBackup || *entry.action == A::remove;
        EXPECT_EQ(entry.danger, danger) << entry.text.toStdString();
    }
    EXPECT_EQ(texts(contactLines(all, *l10n)),
              (QStringList{QStringLiteral("My data"), QStringLiteral("  My data backup"),
                           QStringLiteral("  My master password backup"), QStringLiteral("My contact's data"),
                           QStringLiteral("  Their data backup"),
                           QStringLiteral("  Their master password backup")}));

    // A single flag on the contact's side. Unlike the menu, the row drops a heading with nothing
    // under it, so "My data" is absent here.
    Contact theirs = plain;
    theirs.iHaveHisMasterPasswordBackup = true;
    EXPECT_EQ(
        texts(contactLines(theirs, *l10n)),
        (QStringList{QStringLiteral("My contact's data"), QStringLiteral("  Their master password backup")}));
}

TEST(ContactRules, NamesAreRequiredAndFreeButTheInitialOneStays)
{
    const auto l10n = makeAppLocalizations(Language::en);
    const std::vector<Contact> contacts = {confirmed("1", "Ann"), confirmed("2", "Bob")};
    const QString required = QStringLiteral("This field is required");
    const QString taken = QStringLiteral("Name already taken");
    struct Case {
        QString name;
        std::optional<QString> initial;
        std::optional<QString> expected;
    };
    // The empty name is refused first, even when an initial name is given. After that, a name in
    // the list is taken unless it equals the initial one: with "Ann" as the initial name, "Ann"
    // passes and "Bob" is refused. Case and trailing spaces count, so "ann" and "Ann " are free.
    const Case cases[] = {
        {QString(), std::nullopt, required},
        {QString(), QStringLiteral("Ann"), required},
        {QStringLiteral("Ann"), std::nullopt, taken},
        {QStringLiteral("Ann"), QStringLiteral("Ann"), std::nullopt},
        {QStringLiteral("Bob"), QStringLiteral("Ann"), taken},
        {QStringLiteral("ann"), std::nullopt, std::nullopt}, // exact names only
        {QStringLiteral("Ann "), std::nullopt, std::nullopt},
        {QStringLiteral("Cy"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contactNameError(c.name, contacts, *l10n, c.initial), c.expected) << c.name.toStdString();
}

TEST(ContactRules, AnInitialNameReusesOnlyTheOneContactOfThatName)
{
    const std::vector<Contact> contacts = {confirmed("1", "Ann"), confirmed("2", "Bob"),
                                           confirmed("3", "Bob")};
    // Without an initial name there is no relationship to reuse, whatever the list holds.
    EXPECT_EQ(reinvitedRelationship(std::nullopt, contacts), std::nullopt);
    // The result is the relationship's id, not its name. "Ann" occurs once, so it leads to "1".
    EXPECT_EQ(reinvitedRelationship(QStringLiteral("Ann"), contacts), std::optional<std::string>("1"));
    // Names may repeat: a name shared by two relationships names neither.
    EXPECT_EQ(reinvitedRelationship(QStringLiteral("Bob"), contacts), std::nullopt);
    EXPECT_EQ(reinvitedRelationship(QStringLiteral("Cy"), contacts), std::nullopt);
}

TEST(ContactRules, CodesLinksAndExpiry)
{
    const QString code = QStringLiteral("12-ABCDEFGH-abcdefgh");
    // The three texts are compared in full, because their host part tells the kinds of code apart.
    // The invitation's text has an & directly after the ?, which the two recovery texts do not.
    EXPECT_EQ(invitationQrText(code),
              QStringLiteral("lockwren://contact-protocol?&code=12-ABCDEFGH-abcdefgh"));
    EXPECT_EQ(dataRecoveryQrText(code),
              QStringLiteral("lockwren://backup-protocol?code=12-ABCDEFGH-abcdefgh"));
    EXPECT_EQ(passwordRecoveryQrText(code),
              QStringLiteral("lockwren://password-backup-protocol?code=12-ABCDEFGH-abcdefgh"));

    // A display name with the query's own signs stays one value, read back as typed.
    for (const QString& name : {QStringLiteral("Ann & Bob"), QStringLiteral("#1 + 2=3?"),
                                QStringLiteral("Éloïse/Zoé"), QStringLiteral("100%")}) {
        // Each name holds characters with a meaning in a link: an unescaped & would end the value,
        // # would start the fragment and % would start an escape.
        const QString link = invitationLink(QStringLiteral("https://www.lockwren.com"), name, code);
        EXPECT_TRUE(link.startsWith(QStringLiteral("https://www.lockwren.com/contact-protocol?name=")))
            << link.toStdString();
        // Strict parsing refuses a badly escaped link instead of repairing it. The assertion stops
        // the test there, since the parts of an invalid URL say nothing.
        const QUrl url(link, QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << link.toStdString();
        EXPECT_TRUE(url.fragment().isEmpty()) << link.toStdString();
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded), name);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), code);
        // Exactly name and code. An unescaped & in "Ann & Bob" would have split off a third item.
        EXPECT_EQ(query.queryItems().size(), 2);
    }

    // As received: a UTC expiry is not moved to this device's zone (Europe/Paris in tests).
    struct Case {
        DateTime expiry;
        Language language;
        ExpiryTexts expected;
    };
    // English puts the month first without padding, French the day first with two digits, and both
    // use a 24-hour clock. The first two are UTC: moved to Paris, 23:07 on 5 March would become
    // 00:07 on 6 March, so both the day and the hour would show the mistake. The 00:30 cases lie
    // just as close to midnight from the other side.
    const Case cases[] = {
        {DateTime::fromCivil(2026, 3, 5, 23, 7, 0, 0, true), Language::en, {"3/5/2026", "23:07"}},
        {DateTime::fromCivil(2026, 3, 5, 23, 7, 0, 0, true), Language::fr, {"05/03/2026", "23:07"}},
        {DateTime::fromCivil(2026, 12, 31, 0, 30), Language::en, {"12/31/2026", "00:30"}},
        {DateTime::fromCivil(2026, 12, 31, 0, 30), Language::fr, {"31/12/2026", "00:30"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expiryTexts(c.expiry, c.language), c.expected) << c.expiry.toIsoString();

    const auto l10n = makeAppLocalizations(Language::fr);
    // Uses the French UTC case, so the message must carry the same unshifted date and hour as the
    // table above.
    const QString message =
        invitationMessage(QStringLiteral("https://x/contact-protocol?name=A&code=C"), cases[1].expiry, *l10n);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Bonjour,\n"))) << message.toStdString();
    // The link has a space on each side, which keeps the closing full stop from being read as part
    // of it.
    EXPECT_TRUE(message.contains(QStringLiteral(" : https://x/contact-protocol?name=A&code=C .")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("Il expirera le 05/03/2026 à 23:07.")))
        << message.toStdString();
}

TEST(ContactRules, ACodeReadFailsWithTheSelfInvitationsMessageOrInvalidCode)
{
    const auto l10n = makeAppLocalizations(Language::en);
    const QString reason = QStringLiteral("the translated reason");
    // Only a self-invitation passes on the reason it is given. The other failures, even an
    // unhandled one, drop it for the general text.
    EXPECT_EQ(contactCodeFailureText(SelfInvitationException(), reason, *l10n), reason);
    EXPECT_EQ(contactCodeFailureText(DecryptionException(), reason, *l10n), QStringLiteral("Invalid code"));
    EXPECT_EQ(contactCodeFailureText(UnhandledException(), reason, *l10n), QStringLiteral("Invalid code"));
}

TEST(ContactRules, InvitableContactsAreThoseOutsideTheSharedVault)
{
    // A contact without a vault id is built as pending. Moving from an optional leaves it engaged,
    // so !vault gives the same answer whichever argument is evaluated first.
    const auto dto = [](const char* id, const char* name, std::optional<std::string> vault) {
        return TrustedContactDTO(id, name, std::move(vault), !vault, false, false, false, false);
    };
    PersoVaultStateUnlocked::Fields fields;
    fields.trustedContacts = {dto("r1", "Ann", "vault-ann"), dto("r2", "Bob", "vault-bob"),
                              dto("r3", "Cy", std::nullopt)};
    // Ann's vault id is among the recipients, so she must be left out of the result below.
    fields.sharedVaults.insertOrAssign(
        "shared-1", SharedVaultDTO("Family", {PersoSharedVaultRecipient(0, "Me", "vault-me"),
                                              PersoSharedVaultRecipient(1, "Ann", "vault-ann")}));
    const PersoVaultStateUnlocked state(std::move(fields));
    std::vector<std::string> ids;
    // The part before the slash names the shared vault: "shared-1/4_0" is looked up as "shared-1".
    for (const Contact& contact : invitableContacts(state, "shared-1/4_0"))
        ids.push_back(contact.id);
    // Bob is no recipient; Cy's invitation is pending, so Cy has no vault yet and counts as invitable.
    EXPECT_EQ(ids, (std::vector<std::string>{"r2", "r3"}));
    // Without a known shared vault there are no recipients to compare with. Both an id lacking the
    // vault part and one naming an unknown vault throw, rather than returning every contact.
    EXPECT_THROW(invitableContacts(state, "4_0"), std::invalid_argument);
    EXPECT_THROW(invitableContacts(state, "other/4_0"), std::invalid_argument);
}

} // namespace
} // namespace lockwren::testing::contact_rules
