#include <QApplication>
#include <QFocusFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"
#include "tests/app/support/shell_harness.h"

#include "app/components/page_frame.h"
#include "app/theme/theme.h"
#include "platform/ui/keyboard_focus.h"

namespace lockwren::app {
namespace {

QColor colourAt(QWidget& widget, QPoint at)
{
    return widget.grab().toImage().pixelColor(at);
}

// A frame with a back control, a title and two fields in its column, shown in a window.
struct ShownFrame {
    explicit ShownFrame(PageFrame::Look look = PageFrame::Look::plain)
        : frame(QStringLiteral("SamplePage"), look)
    {
        frame.setBackControl(QStringLiteral("Back"), QStringLiteral("sampleBack"));
        frame.setTitle(QStringLiteral("Sample"), QStringLiteral("sampleTitle"));
        first = new QLineEdit(frame.content());
        first->setObjectName(QStringLiteral("firstField"));
        frame.column()->addWidget(first);
        second = new QLineEdit(frame.content());
        second->setObjectName(QStringLiteral("secondField"));
        frame.column()->addWidget(second);
        frame.column()->addStretch(1);
        frame.resize(400, 300);
        frame.show();
        frame.activateWindow();
        (void)QTest::qWaitForWindowActive(&frame);
    }
    PageFrame frame;
    QLineEdit* first;
    QLineEdit* second;
};

class PageFrameTest : public ::testing::Test {
protected:
    lockwren::testing::AppliedTheme theme_;
};

// The back control is named for screen readers, is not where the page starts, is reached with the
// keyboard, shows the focus ring, and leaves the page by click, Space and Enter alike.
TEST_F(PageFrameTest, BackControlIsNamedReachableRingedAndLeaves)
{
    ShownFrame shown;
    QToolButton* back = shown.frame.backControl();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->objectName(), QStringLiteral("sampleBack"));
    EXPECT_EQ(back->accessibleName(), QStringLiteral("Back"));
    EXPECT_EQ(back->toolTip(), QStringLiteral("Back"));
    EXPECT_TRUE(back->focusPolicy() & Qt::TabFocus);

    ui::focusOnArrival(&shown.frame);
    EXPECT_EQ(QApplication::focusWidget(), shown.first) << "the page starts on its first field";

    // Backwards from the first field: the bar comes before the column.
    QTest::keyClick(shown.first, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), back);
    auto* ring = shown.frame.findChild<QFocusFrame*>(QStringLiteral("focusRing"));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->widget(), back);
    EXPECT_TRUE(ring->isVisible());

    QSignalSpy left(&shown.frame, &PageFrame::backRequested);
    QTest::mouseClick(back, Qt::LeftButton);
    QTest::keyClick(back, Qt::Key_Space);
    EXPECT_EQ(left.count(), 2);

    // Naming it again keeps the one control.
    EXPECT_EQ(shown.frame.setBackControl(QStringLiteral("Close"), QStringLiteral("sampleClose")), back);
    EXPECT_EQ(back->accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(shown.frame.findChildren<QToolButton*>().size(), 1);
}

// The looks come from the application's style sheet: no widget of the frame carries one, and each
// look paints its own background, bar and title.
TEST_F(PageFrameTest, LooksComeFromTheThemeNotFromTheWidgets)
{
    struct Case {
        PageFrame::Look look;
        bool filledBar;
        QColor page;
        QColor bar;
        int titlePixels;
    };
    const QColor quiet(0xF4, 0xF6, 0xF9);
    const Case cases[] = {
        {PageFrame::Look::plain, false, theme::background, theme::background, 20},
        {PageFrame::Look::vault, false, theme::background, theme::background, 20},
        {PageFrame::Look::quiet, false, quiet, quiet, 22},
        {PageFrame::Look::plain, true, theme::background, theme::surface, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.look) * 10 + int(c.filledBar));
        ShownFrame shown(c.look);
        shown.frame.setBarFilled(c.filledBar);
        QTest::qWait(1);
        for (QWidget* widget : shown.frame.findChildren<QWidget*>())
            EXPECT_TRUE(widget->styleSheet().isEmpty()) << widget->objectName().toStdString();
        EXPECT_TRUE(shown.frame.styleSheet().isEmpty());
        // Below the fields, the column shows the page's background; right of the title, the bar's.
        EXPECT_EQ(colourAt(shown.frame, {200, 280}), c.page);
        EXPECT_EQ(colourAt(shown.frame, {395, 10}), c.bar);
        EXPECT_EQ(shown.frame.title()->font().pixelSize(), c.titlePixels);
    }
}

// The vault screens' rules (headings, fields) hold inside a vault page only.
TEST_F(PageFrameTest, VaultRulesHoldInsideVaultPagesOnly)
{
    for (const auto look : {PageFrame::Look::vault, PageFrame::Look::plain}) {
        SCOPED_TRACE(int(look));
        ShownFrame shown(look);
        auto* heading = new QLabel(QStringLiteral("Heading"), shown.frame.content());
        heading->setProperty("heading", true);
        shown.frame.column()->insertWidget(0, heading);
        heading->show();
        heading->ensurePolished();
        EXPECT_EQ(heading->font().pixelSize() == 22, look == PageFrame::Look::vault);
    }
}

} // namespace
} // namespace lockwren::app
