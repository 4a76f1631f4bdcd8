/*
 * Checks what assistive technology is told about the app's widgets, by walking the accessible tree
 * or querying single interfaces. The shell tests open real dialogs and toasts in a French AppShell
 * and look for their nodes by object name. The remaining tests build small widgets on their own to
 * check accessible looks, and trees with one known fault to check the walk itself. Dialogs open
 * and close through tasks, so those tests let the event loop run before they read the tree again.
 */
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/app_shell.h"
#include "app/components/dialogs.h"
#include "app/components/widgets/buttons.h"
#include "app/features/credentials/credential_filter_sheet.h"
#include "app/features/credentials/folder_picker.h"
#include "app/routing/app_router.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/accessible_walk.h"

namespace lockwren::testing::accessible_looks_test {
namespace {

using namespace std::chrono_literals;
using app::AppShell;

// One fault per line, for the message of a failed expectation.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Gives the first node with this object name, or null. The pointer leads into the caller's vector,
// so it can be read only while that vector lives; a walk passed in as a temporary serves for a
// null check alone.
const AccessibleNode* nodeNamed(const std::vector<AccessibleNode>& nodes, const QString& objectName)
{
    for (const auto& node : nodes)
        if (node.objectName == objectName) return &node;
    return nullptr;
}

// An exposed shell on the vault route, so that topPage() is a page the tests can add widgets to.
class AccessibleShell : public ::testing::Test {
protected:
    AccessibleShell()
    {
        shell.resize(800, 600);
        shell.show();
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&shell));
        go(app::VaultRoute{}, shell.context());
    }
    ~AccessibleShell() override
    {
        // A test that stops at a failed ASSERT can leave dialogs open. They are closed while the
        // shell still exists, and the event loop then gets a turn to finish what the closing
        // started.
        while (shell.dialogCount() > 0)
            shell.closeDialog(shell.topDialog(), std::nullopt);
        QTest::qWait(1);
    }
    // Declared before the shell, which refers to it: members are destroyed in reverse order, so
    // the shell goes first.
    state::ProviderContainer container;
    AppShell shell{container, Language::fr, 5s};
};

// A dialog is a modal dialog named by its title, and while it is open the page behind it is out of
// the tree; closed, the page is back.
TEST_F(AccessibleShell, ADialogIsModalAndHidesThePageBehind)
{
    auto* lock = new QPushButton(QStringLiteral("Verrouiller"), shell.router().topPage());
    lock->setObjectName(QStringLiteral("pageButton"));
    // A child added to a parent that is already visible stays hidden until it is shown.
    lock->show();
    QTest::qWait(1);
    // Proves that the walk finds the button at first, so that its absence below can only come from
    // the dialog.
    ASSERT_NE(nodeNamed(walkAccessibleTree(&shell), QStringLiteral("pageButton")), nullptr);

    const AppLocalizations& l10n = shell.l10n();
    // The dialog's task ends when the dialog closes, which this test does itself further down;
    // waiting for it here would never return.
    fireAndForget(app::showConfirmationDialog(
        shell.context().dialogs(), {l10n.master_password_define_later(), std::nullopt},
        l10n.master_password_page_details(), {l10n.master_password_define(), std::nullopt},
        {l10n.master_password_page_title(), std::nullopt}));
    QTest::qWait(1);
    const auto open = walkAccessibleTree(&shell);
    EXPECT_EQ(nodeNamed(open, QStringLiteral("pageButton")), nullptr);
    // The card is looked up by the top dialog's own object name, so the test does not depend on
    // how dialogs are named.
    const AccessibleNode* card = nodeNamed(open, shell.topDialog()->objectName());
    ASSERT_NE(card, nullptr) << describeAccessibleTree(open);
    EXPECT_EQ(card->role, QAccessible::Dialog);
    EXPECT_TRUE(card->state.modal);
    // The French text of the title passed above, written out so that the interface's language is
    // checked along with the name.
    EXPECT_EQ(card->name, QStringLiteral("Verrouillage par mot de passe"));
    EXPECT_TRUE(accessibilityFaults(open).empty())
        << joined(accessibilityFaults(open)) << describeAccessibleTree(open);

    shell.closeDialog(shell.topDialog(), std::nullopt);
    QTest::qWait(1);
    EXPECT_NE(nodeNamed(walkAccessibleTree(&shell), QStringLiteral("pageButton")), nullptr);
}

// A dialog without a title is named all the same: by its field's label, its message or what it is for.
TEST_F(AccessibleShell, ADialogWithoutATitleIsNamed)
{
    const AppLocalizations& l10n = shell.l10n();
    const app::DialogContext dialogs = shell.context().dialogs();
    // Outlives the sheet that is given its address, since each dialog is closed before the loop
    // goes on.
    app::CredentialFilterState filter;
    struct Case {
        const char* what;
        std::function<void()> open;
        QString name;
    };
    // The first two dialogs must take their name from a text passed to them, the last two from a
    // text of their own that the call does not mention.
    const Case cases[] = {
        {"text entry", [&] { fireAndForget(app::showTextEditionDialog(dialogs, l10n.newContactName())); },
         l10n.newContactName()},
        {"confirmation",
         [&] {
             fireAndForget(
                 app::showDeletionConfirmationDialog(dialogs, l10n.vault_content_delete_item_prompt()));
         },
         l10n.vault_content_delete_item_prompt()},
        {"folder creation", [&] { fireAndForget(app::showFolderCreationDialog(dialogs, {}, false)); },
         l10n.folder_name()},
        {"credential filters",
         [&] { fireAndForget(app::showCredentialFilterSheet(shell.context(), &filter, nullptr)); },
         l10n.filter_credentials()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        QTest::qWait(1);
        // Exactly one dialog: the one before it has really gone, and topDialog() is the one just
        // opened.
        ASSERT_EQ(shell.dialogCount(), 1);
        const auto open = walkAccessibleTree(&shell);
        const AccessibleNode* card = nodeNamed(open, shell.topDialog()->objectName());
        ASSERT_NE(card, nullptr) << describeAccessibleTree(open);
        EXPECT_EQ(card->name, c.name);
        EXPECT_TRUE(accessibilityFaults(open).empty())
            << joined(accessibilityFaults(open)) << describeAccessibleTree(open);
        // Closed within the loop, so the next case starts from a bare page.
        shell.closeDialog(shell.topDialog(), std::nullopt);
        QTest::qWait(1);
    }
}

// A toast is an alert with its message.
TEST_F(AccessibleShell, AToastIsAnAlertWithItsWholeMessage)
{
    const QString message = QStringLiteral("L'enregistrement du coffre-fort a échoué.");
    auto toast = shell.notifications().error(message);
    // The toast is held through a pointer that can be null, so it is checked before its interface
    // is asked for.
    ASSERT_TRUE(toast);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(toast.data());
    EXPECT_EQ(iface->role(), QAccessible::AlertMessage);
    EXPECT_EQ(iface->text(QAccessible::Name), message);
}

// The eye button of a password field is named by what it does, in the interface's language.
TEST(AccessibleLook, EyeButtonSaysWhatItDoes)
{
    const AppLocalizationsEn en;
    const AppLocalizationsFr fr;
    struct Case {
        const AppLocalizations& l10n;
        bool hidden;
        const char* name;
    };
    // Both languages with both states, as the name depends on the two together: a hidden password
    // offers to show it, a visible one to hide it.
    const Case cases[] = {{en, true, "Show password"},
                          {en, false, "Hide password"},
                          {fr, true, "Afficher le mot de passe"},
                          {fr, false, "Masquer le mot de passe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag starts as hidden and takes the case's value only after the button exists. In
        // the cases with false, the name must therefore follow a change of the flag and not just
        // its value at construction.
        ObservableFlag hidden(true);
        ObscureTextButton eye(&hidden, c.l10n);
        hidden.set(c.hidden);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&eye)->text(QAccessible::Name),
                  QString::fromUtf8(c.name));
        EXPECT_TRUE(eye.toolTip().isEmpty()); // still no tooltip without a label
    }
}

// A widget with a look leaves its hidden children out of the tree, and takes them back once shown;
// a pressable look is pressed through its action.
TEST(AccessibleLook, HiddenChildrenStayOutAndPressGoesThrough)
{
    // The box is never shown, so none of its children is visible on screen. Only a child hidden by
    // its own hide() is to be left out, which is why the label and the link still count.
    QWidget box;
    auto* shown = new QLabel(QStringLiteral("Version 6.2.1"), &box);
    auto* entry = new QPushButton(QStringLiteral("Coffres-forts à (re)migrer"), &box);
    entry->hide();
    // An empty look is enough to give the box the interface under test. The link is added after
    // it, so the children have to be read live.
    ui::setAccessibleLook(&box, {});
    auto* link = new QPushButton(&box);
    link->setAccessibleName(QStringLiteral("politique de confidentialité"));
    ui::setAccessibleRole(link, QAccessible::Link);
    int pressed = 0;
    QObject::connect(link, &QPushButton::clicked, [&] { ++pressed; });

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
    // Reads the children anew at each call, so the same interface is seen before and after the
    // entry is shown.
    const auto children = [&] {
        std::vector<QObject*> objects;
        for (int i = 0; i < iface->childCount(); ++i)
            objects.push_back(iface->child(i)->object());
        return objects;
    };
    EXPECT_EQ(children(), (std::vector<QObject*>{shown, link}));
    entry->show();
    // The entry comes back at its place in creation order, between the other two, which moves the
    // link from index 1 to index 2.
    EXPECT_EQ(children(), (std::vector<QObject*>{shown, entry, link}));
    EXPECT_EQ(iface->indexOfChild(QAccessible::queryAccessibleInterface(link)), 2);

    QAccessibleInterface* linkIface = QAccessible::queryAccessibleInterface(link);
    EXPECT_EQ(linkIface->role(), QAccessible::Link);
    // Pressing through the accessible action must arrive as an ordinary click of the button, and
    // just once.
    linkIface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);
}

// The walk's faults: each tree below holds one, named in the fault's line.
TEST(AccessibleWalk, NamesEachFault)
{
    struct Case {
        const char* what;
        std::function<void(QWidget&)> build;
        // The role expected of each object name, handed to the fault check; it also says which
        // objects must be in the tree.
        std::map<QString, QAccessible::Role> roles;
        const char* fault;
    };
    const std::vector<Case> cases{
        {"unnamed icon button",
         [](QWidget& root) { (new QToolButton(&root))->setObjectName(QStringLiteral("eye")); },
         {},
         "no name: button 'eye'"},
        {"link as a button",
         [](QWidget& root) {
             // The button's text gives it a name, so its role is the only thing wrong with it.
             auto* terms = new QPushButton(QStringLiteral("conditions"), &root);
             terms->setObjectName(QStringLiteral("termsLink"));
         },
         {{QStringLiteral("termsLink"), QAccessible::Link}},
         "not a link: button 'termsLink'"},
        {"two tabs selected",
         [](QWidget& root) {
             // Both tabs have a name and take the keyboard, and both looks report themselves
             // selected, which leaves the count of 2 selected out of 2 as the single fault.
             for (const char* name : {"a", "b"}) {
                 auto* tab = new QToolButton(&root);
                 tab->setAccessibleName(QString::fromLatin1(name));
                 tab->setFocusPolicy(Qt::StrongFocus);
                 ui::setAccessibleLook(tab, {QAccessible::PageTab, {}, [] { return true; }, {}});
             }
         },
         {},
         "tabs with 2 selected of 2"},
        {"tab out of the keyboard",
         [](QWidget& root) {
             auto* tab = new QToolButton(&root);
             tab->setObjectName(QStringLiteral("tab_one"));
             tab->setAccessibleName(QStringLiteral("one"));
             // This tab is named and is the one selected, so only the missing keyboard focus
             // remains to be reported.
             tab->setFocusPolicy(Qt::NoFocus);
             ui::setAccessibleLook(tab, {QAccessible::PageTab, {}, [] { return true; }, {}});
         },
         {},
         "a tab without the keyboard: page tab 'tab_one'"},
        {"expected object missing",
         [](QWidget&) {},
         {{QStringLiteral("privacyPolicyTile"), QAccessible::Link}},
         "not in the tree: privacyPolicyTile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget root;
        // The root is part of the tree as well; it gets a name so that it adds no fault of its
        // own.
        root.setAccessibleName(QStringLiteral("root"));
        c.build(root);
        root.show();
        const auto faults = accessibilityFaults(walkAccessibleTree(&root), c.roles);
        // Compares the whole list, so an extra fault fails the case just as a missing one does.
        EXPECT_EQ(faults, std::vector<std::string>{c.fault});
    }
}

} // namespace
} // namespace lockwren::testing::accessible_looks_test
