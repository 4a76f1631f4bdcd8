/*
 * Exercises the shared widgets by building them directly, sending synthetic mouse and key events,
 * and reading back their state, their signals or what a callback recorded. Callbacks append to
 * locals captured by reference, so a test can check how often they ran as well as with what.
 * Changes driven by a timer or a fade need the event loop to run, and those tests wait on a
 * condition or for a fixed time before they check. The closing part is driven by a table: each
 * entry builds one component around the same markup-like text, and one loop applies the same
 * checks to the label that comes back.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"

#include "app/components/dialog_card.h"
#include "app/components/lockwren_notifications.h"
#include "app/components/page_frame.h"
#include "app/components/retry_block.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/footer.h"
#include "app/components/widgets/icon_view.h"
#include "app/components/widgets/qr_code_view.h"
#include "app/components/widgets/tiles.h"
#include "app/features/credentials/note_card.h"
#include "app/theme/theme.h"
#include "core/model/credential_element_state.h"

namespace lockwren {
namespace {

// Painted on a surface of pixel ratio 2 (a screen at scale 2), the logo is its SVG drawn at twice
// the size, not the single-size drawing scaled up.
TEST(IconView, DrawsItsSvgAtThePixelRatioOfTheSurface)
{
    IconView view(Icon::logo, theme::primary, 96);
    view.resize(96, 96);
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // At ratio 2 the image has 192 by 192 physical pixels but, once its ratio is set, still
        // measures 96 by 96 in logical units, so the view fills it exactly in both passes.
        QImage painted(QSize(96, 96) * ratio, QImage::Format_ARGB32_Premultiplied);
        painted.setDevicePixelRatio(ratio);
        // A new QImage holds uninitialised memory, so it must be cleared before the comparison
        // below can mean anything.
        painted.fill(Qt::transparent);
        // Empty flags drop the default window background and children, leaving what the view
        // itself paints over the transparent image.
        view.render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
        // Images of different formats compare unequal whatever their pixels, hence the conversion
        // to the painted image's format.
        const QImage expected =
            iconPixmap(Icon::logo, theme::primary, 96, ratio).toImage().convertToFormat(painted.format());
        EXPECT_EQ(painted, expected);
    }
}

TEST(Footer, SearchWaitsForAPauseInTyping)
{
    const AppLocalizationsFr fr;
    QStringList searches;
    FooterOptions options;
    // The list is captured by reference and declared before the footer, so it outlives the
    // callback that writes to it.
    options.onSearch = [&](const QString& text) { searches << text; };
    Footer footer(fr, options);
    auto* search = footer.findChild<QLineEdit*>(QStringLiteral("footerSearch"));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Rechercher dans ma liste"));
    // The three keys are delivered one after the other without waiting, so the pause that triggers
    // a search has not passed when the list is checked.
    QTest::keyClicks(search, QStringLiteral("abc"));
    EXPECT_TRUE(searches.isEmpty());
    EXPECT_TRUE(testing::processEventsUntil([&] { return !searches.isEmpty(); }));
    // One entry proves that the keys were merged: a search per key would have left "a", "ab" and
    // "abc".
    EXPECT_EQ(searches, QStringList{QStringLiteral("abc")});
}

TEST(Footer, ClearFiltersShowsOnlyWhileFiltersAreActive)
{
    const AppLocalizationsEn en;
    int cleared = 0;
    QStringList searches;
    FooterOptions options;
    // Starting with a text gives the clear button something to empty, and shows further down that
    // an initial text does not search either.
    options.initialSearch = QStringLiteral("bank");
    options.onSearch = [&](const QString& text) { searches << text; };
    options.onClearFilters = [&] { ++cleared; };
    Footer footer(en, options);
    footer.resize(500, 56);
    footer.show();
    // The taps below go through the window handle, which exists only once the footer has been
    // shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&footer));
    auto* clear = footer.findChild<FadingButton*>(QStringLiteral("clearFilters"));
    auto* search = footer.findChild<QLineEdit*>(QStringLiteral("footerSearch"));
    ASSERT_TRUE(clear && search);
    EXPECT_FALSE(clear->isVisible());
    // A tap at the button's place goes through the window, as a user's would.
    const auto tapOnButton = [&] {
        // Sending the click to the window makes Qt look up which widget lies under the point.
        // Clicking the button directly would skip that lookup and could not show that a hidden or
        // fading button lets the tap through. The position is worked out at each call, also while
        // the button is hidden.
        QTest::mouseClick(footer.windowHandle(), Qt::LeftButton, {},
                          clear->mapTo(&footer, clear->rect().center()));
    };

    footer.setFiltersActive(true);
    EXPECT_TRUE(clear->isVisible());
    EXPECT_LT(clear->opacity(), 1.0); // fading in
    // The fades end on the event loop: waited for as conditions, so a loaded machine only slows them.
    EXPECT_TRUE(testing::processEventsUntil([&] { return clear->opacity() == 1.0; }));
    EXPECT_EQ(clear->text(), QStringLiteral("Clear filters"));
    // This tap must both run the callback and empty the field; the footer does the second by
    // itself, as the callback here only counts.
    tapOnButton();
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(search->text().isEmpty());

    // Fading out, it already ignores taps; they reach the field beneath.
    search->setText(QStringLiteral("x"));
    // With the cursor at 0 before the one-character text, a click that reaches the field right of
    // the "x" moves it to 1. That move is the evidence for where the tap landed.
    search->setCursorPosition(0);
    footer.setFiltersActive(false);
    // No events are processed between switching the filters off and this tap, so it falls at the
    // start of the fade, before the button is hidden.
    tapOnButton();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(search->cursorPosition(), 1); // the field took the tap at its right end
    EXPECT_TRUE(testing::processEventsUntil([&] { return !clear->isVisible(); }));
    EXPECT_EQ(clear->opacity(), 0.0);
    tapOnButton();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(search->text(), QStringLiteral("x"));

    // Waiting 50 ms past the delay gives a pending search time to fire. The texts set from code,
    // "bank" and "x", must not have started one either.
    QTest::qWait(Footer::kSearchDelayMs + 50);
    EXPECT_TRUE(searches.isEmpty()); // clearing does not search
}

TEST(ProVaultLabel, EighthTapAsksForRecovery)
{
    ProVaultLabel label;
    QSignalSpy recovery(&label, &ProVaultLabel::recoveryRequested);
    // Seven taps stay silent, the eighth gives the first request and the ninth a second one. The
    // count is therefore not reset after a request: every tap from the eighth on asks again.
    for (int i = 0; i < 7; ++i)
        QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(recovery.count(), 0);
    QTest::mouseClick(&label, Qt::LeftButton);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(recovery.count(), 2);
}

// Where the recovery is offered the badge is a focus stop and Enter or Space taps it; elsewhere keys
// pass it by.
TEST(ProVaultLabel, KeysTapOnlyABadgeThatAcceptsTaps)
{
    ProVaultLabel plain;
    QSignalSpy ignored(&plain, &ProVaultLabel::recoveryRequested);
    EXPECT_EQ(plain.focusPolicy(), Qt::NoFocus);
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(&plain, Qt::Key_Return);
    // The tap counter is read directly: eight keys would have reached the threshold, so zero shows
    // that they were not counted at all.
    EXPECT_EQ(plain.taps(), 0);

    ProVaultLabel label;
    // Key handling and the tab stop depend on this call. Mouse taps do not: the test above counts
    // them without it.
    label.acceptTaps();
    QSignalSpy recovery(&label, &ProVaultLabel::recoveryRequested);
    EXPECT_EQ(label.focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(label.accessibleName(), QStringLiteral("PRO"));
    // Seven presses mixing the three keys must add up in one shared count, so that the single
    // Space after them is the eighth tap.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Return, Qt::Key_Space,
                           Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&label, key);
    EXPECT_EQ(recovery.count(), 0);
    QTest::keyClick(&label, Qt::Key_Space);
    EXPECT_EQ(recovery.count(), 1);
}

TEST(FolderIcon, ColourFollowsSharing)
{
    // The first two folders differ only in their first argument, "1_1" against "sv/1_1", and that
    // alone turns the colour from primary to secondary. The third has its last flag set and gets
    // the shared icon.
    const FolderState plain("1_1", "a", "0_0", false, false);
    const FolderState inside("sv/1_1", "a", "0_0", false, false);
    const FolderState root("sv", "a", "0_0", false, true);
    EXPECT_EQ(folderIconLook(plain, false).colour, theme::primary);
    EXPECT_EQ(folderIconLook(inside, false).colour, theme::secondary);
    EXPECT_EQ(folderIconLook(inside, false).icon, Icon::folder);
    EXPECT_EQ(folderIconLook(root, false).icon, Icon::folderShared);
    // A true second argument takes precedence over sharing: both the root and the folder inside it
    // turn grey.
    EXPECT_EQ(folderIconLook(root, true).colour, QColor(Qt::gray));
    EXPECT_EQ(folderIconLook(inside, true).colour, QColor(Qt::gray));
}

TEST(ObscureTextButton, TooltipFollowsTheFlag)
{
    const AppLocalizationsFr fr;
    // The button works on a flag it does not own. The click flips it from true to false, and the
    // tooltip must then offer the opposite action.
    ObservableFlag hidden(true);
    ObscureTextButton button(&hidden, fr, QStringLiteral("mot de passe"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Montrer le mot de passe"));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(hidden.value());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Cacher le mot de passe"));
    // Without a noun to name there is no tooltip, whatever the flag says.
    ObscureTextButton bare(&hidden, fr);
    EXPECT_TRUE(bare.toolTip().isEmpty());
}

TEST(ClipboardButton, CopiesWithItsLabel)
{
    const AppLocalizationsEn en;
    QStringList copied;
    // The button is created without a parent, so the test owns it and deletes it at the end.
    std::unique_ptr<QAbstractButton> button(makeClipboardButton(
        QStringLiteral("s3cret"), QStringLiteral("Password"), true, en,
        [&](const QString& value, const QString& label, bool sensitive) {
            // An insensitive copy would append an empty string, so each call adds exactly three
            // entries and the comparison below also proves a single call.
            copied << value << label << (sensitive ? QStringLiteral("sensitive") : QString());
        }));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Copy Password"));
    QTest::mouseClick(button.get(), Qt::LeftButton);
    EXPECT_EQ(copied, (QStringList{"s3cret", "Password", "sensitive"}));
}

TEST(QrCodeView, EncodesTheText)
{
    QrCodeView view(QStringLiteral("lockwren://device-protocol?code=ABCDEFGH-12345678-ZYXWVUTS"));
    // The smallest QR symbol has 21 modules a side, so this is a lower bound that leaves the
    // encoder free to pick a larger one for the text.
    EXPECT_GE(view.modules(), 21);
    EXPECT_TRUE(view.isDark(0, 0)); // finder pattern corner
}

} // namespace
} // namespace lockwren

#include <QLabel>
#include <QMenu>

#include "app/components/widgets/misc_views.h"

namespace lockwren {
namespace {

TEST(AddFieldButton, TogglesItsMenu)
{
    const AppLocalizationsFr fr;
    int picked = 0;
    AddFieldButton button(fr, {{QStringLiteral("Email"), [&] { ++picked; }}});
    button.show();
    EXPECT_EQ(button.text(), QStringLiteral("Ajouter un champ"));
    QTest::mouseClick(&button, Qt::LeftButton);
    // The click must return with the menu still open. A menu run modally would block the test on
    // the line above.
    EXPECT_TRUE(button.menu()->isVisible());
    // Triggering the action runs its callback at once, without aiming a click at the popup.
    button.menu()->actions().first()->trigger();
    EXPECT_EQ(picked, 1);
}

TEST(ClickableArea, TapsAndTooltip)
{
    ClickableArea area(new QLabel(QStringLiteral("x")), QStringLiteral("Open"));
    area.resize(50, 20);
    QSignalSpy taps(&area, &ClickableArea::tapped);
    QTest::mouseClick(&area, Qt::LeftButton);
    EXPECT_EQ(taps.count(), 1);
    EXPECT_EQ(area.toolTip(), QStringLiteral("Open"));
    EXPECT_EQ(area.cursor().shape(), Qt::PointingHandCursor);
}

TEST(AppStartErrorView, ShowsTheTextAndTheFailure)
{
    const AppLocalizationsFr fr;
    AppStartErrorView view(fr, QStringLiteral("disk full"));
    // Only the beginning is compared, so the message may go on after this sentence; the failure
    // below must match in full.
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("startErrorMessage"))
                    ->text()
                    .startsWith(QString::fromUtf8("L'application n'a pas pu s'initialiser.")));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("startErrorDetail"))->text(),
              QStringLiteral("disk full"));
}

} // namespace
} // namespace lockwren

#include "app/components/widgets/speed_dial.h"
#include "tests/support/event_loop.h"

namespace lockwren {
namespace {

TEST(SpeedDial, OpensIntoItsEntriesAndClosesOnATap)
{
    QWidget window;
    window.resize(400, 400);
    // The flag is shared both ways: the dial sets it when tapped, and setting it from outside
    // opens the dial.
    ObservableFlag open(false);
    int added = 0;
    const AppLocalizationsEn en;
    auto* dial =
        new SpeedDial({{QStringLiteral("Add an account"), Icon::add, [&] { ++added; }}}, &open, en, &window);
    dial->move(340, 340);
    window.show();
    QTest::mouseClick(dial, Qt::LeftButton);
    EXPECT_TRUE(open.value());
    ASSERT_TRUE(dial->overlay());
    auto* entry = dial->overlay()->findChild<SpeedDialChildView*>();
    ASSERT_TRUE(entry);
    EXPECT_LT(entry->mapTo(&window, QPoint(0, 0)).y(), 340); // above the button
    // Choosing an entry runs its action, clears the flag and removes the overlay before the click
    // returns; the checks below do not wait for events.
    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_EQ(added, 1);
    EXPECT_FALSE(open.value());
    EXPECT_FALSE(dial->overlay());

    open.set(true); // the screen opens it through the shared flag
    ASSERT_TRUE(dial->overlay());
    // The close control standing in for the button has a name of its own.
    EXPECT_EQ(window.findChildren<QToolButton*>(QStringLiteral("speedDial")).size(), 1);
    auto* close = dial->overlay()->findChild<QToolButton*>(QStringLiteral("speedDialClose"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->accessibleName(), en.close());
    // The point near the overlay's corner is far from the button at 340, 340, so the tap lands on
    // the backdrop and closes the dial without choosing an entry.
    QTest::mouseClick(dial->overlay(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(open.value());
}

} // namespace
} // namespace lockwren

#include <QImage>

namespace lockwren {
namespace {

// The tiles rename their cards (a login card, a password card); each keeps the card's grey look.
TEST(TileCard, KeepsItsLookWhateverItsName)
{
    for (const char* name : {"tileCard", "loginCard", "passwordCard"}) {
        SCOPED_TRACE(name);
        TileCard card(new QLabel(QStringLiteral("Title")), new QLabel(QStringLiteral("Value")), {});
        // The name changes before the card is polished, because style sheet rules can select by
        // object name and a rule tied to one name would lose the card here.
        card.setObjectName(QString::fromLatin1(name));
        card.resize(300, 60);
        card.ensurePolished();
        const QImage image = card.grab().toImage();
        // At pixel ratio 1 this samples the point 280, 30 of the 300 by 60 card.
        EXPECT_EQ(image.pixelColor(image.width() - 20, image.height() / 2), QColor(0xF0, 0xF0, 0xF0));
    }
}

} // namespace
} // namespace lockwren

namespace lockwren::app {
namespace {

// A name as a hostile vault, account or contact could carry: read as markup it would show a link
// and a picture nobody typed.
const QString kOutside =
    QStringLiteral("<a href=\"https://attacker.example\">My bank</a><img src=\"x\"><b>!</b>");

// Searches the whole tree below the parent for an exact match. A component that altered or escaped
// the text yields null, which the test reports as a failure.
QLabel* labelShowing(QWidget& parent, const QString& text)
{
    for (auto* label : parent.findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

// The label must belong to the tree under the parent, which lives for one round of the loop and
// deletes the component with it. To add a component, add an entry to the table.
struct Case {
    const char* name;
    // Builds the component under `parent` with `outside` as its text and returns the label showing it.
    std::function<QLabel*(QWidget& parent, const QString& outside)> build;
};

const Case kComponents[] = {
    {"dialog title",
     [](QWidget& parent, const QString& outside) {
         (new DialogCard(QStringLiteral("card"), outside))->setParent(&parent);
         // The search finds the title only because the card has just been given this parent.
         return labelShowing(parent, outside);
     }},
    {"dialog text",
     [](QWidget& parent, const QString& outside) {
         auto* card = new DialogCard(QStringLiteral("card"), std::nullopt);
         card->setParent(&parent);
         return card->addText(outside, QStringLiteral("dialogMessage"));
     }},
    {"page title",
     [](QWidget& parent, const QString& outside) {
         auto* frame = new PageFrame(QStringLiteral("page"), PageFrame::Look::plain, &parent);
         return frame->setTitle(outside, QStringLiteral("pageTitle"));
     }},
    {"card title",
     [](QWidget& parent, const QString& outside) {
         // The pointer is not kept because the parent owns the card. The other text is a fixed
         // word, so the search can match only the title.
         new PassiveCard(outside, QStringLiteral("value"), &parent);
         return labelShowing(parent, outside);
     }},
    {"card value",
     [](QWidget& parent, const QString& outside) {
         new PassiveCard(QStringLiteral("title"), outside, &parent);
         return labelShowing(parent, outside);
     }},
    {"tile title",
     [](QWidget& parent, const QString& outside) {
         QLabel* title = makeTileTitle(outside);
         title->setParent(&parent);
         return title;
     }},
    {"advice",
     [](QWidget& parent, const QString& outside) {
         new AdviceTile(theme::orange, Icon::warning, Qt::white, outside, Qt::white, 8, &parent);
         return labelShowing(parent, outside);
     }},
    {"toast",
     [](QWidget& parent, const QString& outside) {
         new LockWrenToast(outside, NotificationType::error, &parent);
         return labelShowing(parent, outside);
     }},
    {"retry heading",
     [](QWidget& parent, const QString& outside) {
         // The temporary strings object is gone before the label is looked up, so the block cannot
         // rely on it after this call.
         makeRetryBlock(AppLocalizationsEn(), QStringLiteral("failure"), outside, &parent);
         return labelShowing(parent, outside);
     }},
    {"retry text",
     [](QWidget& parent, const QString& outside) {
         const RetryBlock block =
             makeRetryBlock(AppLocalizationsEn(), QStringLiteral("failure"), {}, &parent);
         // The text is set after building, so the plain format has to be a property of the label
         // and not something done to the text on construction.
         block.text->setText(outside);
         return block.text;
     }},
    {"shrinking line",
     [](QWidget& parent, const QString& outside) { return new ShrinkToFitLabel(outside, 12, &parent); }},
    {"start failure",
     [](QWidget& parent, const QString& outside) {
         new AppStartErrorView(AppLocalizationsEn(), outside, &parent);
         return labelShowing(parent, outside);
     }},
};

// The shared components show an outside text as it was written, never as markup.
TEST(PlainText, SharedComponentsShowOutsideTextAsWritten)
{
    // Guards the test itself: QLabel guesses the format by default, and a text it took for plain
    // would pass without proving anything.
    ASSERT_TRUE(Qt::mightBeRichText(kOutside)) << "a label left to guess would draw it as markup";
    for (const Case& c : kComponents) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        QLabel* label = c.build(parent, kOutside);
        ASSERT_NE(label, nullptr);
        // Both checks are needed: an unchanged text rules out escaping or stripping, and the
        // explicit format rules out the label's own guess.
        EXPECT_EQ(label->text(), kOutside);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

} // namespace
} // namespace lockwren::app
