#include "app/features/vault_list/vault_list_view.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"

namespace lockwren::app {
namespace {

VaultPublicDescription perso(int index, const char* name)
{
    return PersoVaultPublicDescription(index, name);
}

VaultPublicDescription pro(int index, const char* bank, const char* email = "bob@corp.example")
{
    return ProVaultPublicDescription(index, "d", email, ProVaultConfig(bank), "https://pro.example",
                                     ProVaultDeviceMetadata("", "", ""));
}

class VaultListViewTest : public ::testing::Test {
protected:
    VaultListViewTest() : view_(l10n_)
    {
        view_.resize(500, 600);
        view_.show();
        view_.activateWindow();
        (void)QTest::qWaitForWindowActive(&view_);
    }

    VaultTile* tile(int index) const
    {
        return view_.findChild<VaultTile*>(QStringLiteral("vaultTile_%1").arg(index));
    }
    // The tile objects of the list, in the order shown (those about to be deleted left out).
    std::vector<VaultTile*> shownTiles() const
    {
        std::vector<VaultTile*> tiles;
        for (VaultTile* t : view_.findChildren<VaultTile*>())
            if (t->isVisibleTo(&view_)) tiles.push_back(t);
        std::sort(tiles.begin(), tiles.end(), [this](VaultTile* a, VaultTile* b) {
            return a->mapTo(&view_, QPoint()).y() < b->mapTo(&view_, QPoint()).y();
        });
        return tiles;
    }
    void show(const VaultDescriptionList& list)
    {
        view_.showList(list);
        QTest::qWait(1);
    }

    AppLocalizationsEn l10n_;
    VaultListView view_;
};

// A change of the list keeps the tiles of the vaults that still show the same (the same objects,
// so the keyboard stays where it was) and puts them in the list's order; a renamed vault gets a new
// tile and the keyboard follows it; a vault gone hands the keyboard to the first tile, an empty list
// to "Add a vault" beside the welcome text.
TEST_F(VaultListViewTest, TilesAreUpdatedInPlaceAndTheKeyboardStaysOnItsVault)
{
    show({perso(1, "A"), perso(2, "B"), pro(3, "Bank")});
    ASSERT_NE(tile(2), nullptr);
    QPointer<VaultTile> b = tile(2);
    b->button()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), b->button());

    show({perso(4, "C"), perso(1, "A"), perso(2, "B"), pro(3, "Bank")});
    EXPECT_EQ(tile(2), b.data()) << "an unchanged vault keeps its tile";
    EXPECT_EQ(QApplication::focusWidget(), b->button());
    EXPECT_EQ(shownTiles(), (std::vector<VaultTile*>{tile(4), tile(1), tile(2), tile(3)}));

    show({perso(1, "A"), perso(2, "B renamed"), pro(3, "Bank")});
    QTest::qWait(1);
    EXPECT_TRUE(b.isNull()) << "a renamed vault's tile is made again";
    ASSERT_NE(tile(2), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), tile(2)->button());
    // Each tile reads as what it shows.
    const auto readName = [](VaultTile* t) {
        return QAccessible::queryAccessibleInterface(t->button())->text(QAccessible::Name);
    };
    EXPECT_EQ(readName(tile(2)), QStringLiteral("B renamed"));
    EXPECT_EQ(readName(tile(3)), QStringLiteral("Bank - bob@corp.example, PRO"));
    EXPECT_EQ(tile(4), nullptr);

    show({perso(1, "A"), pro(3, "Bank")});
    EXPECT_EQ(QApplication::focusWidget(), tile(1)->button());

    show({});
    EXPECT_EQ(QApplication::focusWidget(), view_.findChild<QWidget*>(QStringLiteral("addVaultButton")));
    auto* welcome = view_.findChild<QLabel*>(QStringLiteral("welcomeText"));
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisibleTo(&view_));
    EXPECT_TRUE(shownTiles().empty());

    show({perso(5, "D")});
    QTest::qWait(1);
    EXPECT_EQ(view_.findChild<QLabel*>(QStringLiteral("welcomeText")), nullptr);
    EXPECT_EQ(shownTiles().size(), 1u);
}

// A vault's name, bank and address come from outside (another device, a server): a name that looks
// like markup shows as it was written, never as a link, a picture or bold text.
TEST_F(VaultListViewTest, NamesThatLookLikeMarkupShowAsWritten)
{
    const char* name = "<a href=\"https://attacker.example\">Perso</a>";
    const char* bank = "<img src=\"x\"><b>Bank</b>";
    const char* email = "<i>bob</i>@corp.example";
    show({perso(1, name), pro(2, bank, email)});
    const struct {
        int tile;
        const char* label;
        const char* text;
    } cases[] = {{1, "vaultName", name}, {2, "vaultName", bank}, {2, "vaultEmail", email}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NE(tile(c.tile), nullptr);
        auto* label = tile(c.tile)->findChild<QLabel*>(QString::fromLatin1(c.label));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

} // namespace
} // namespace lockwren::app
