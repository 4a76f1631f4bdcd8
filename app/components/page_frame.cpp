/*
 * Assembles a page from a bar and a scrolling column, and expresses its looks as dynamic
 * properties for the application's style sheet to match. The constructor builds both parts but
 * leaves the bar hidden; setBackControl, setTitle and addBarAction each reveal it when they put
 * something in. The back control and the title are created on first use and reused afterwards, so
 * they can be set in either order and again later.
 */
#include "app/components/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"

namespace lockwren::app {
namespace {

// These strings are the values of the "pageLook" property, so a style sheet rule for a look has to
// use the same spelling.
const char* lookName(PageFrame::Look look)
{
    switch (look) {
    case PageFrame::Look::vault:
        return "vault";
    case PageFrame::Look::quiet:
        return "quiet";
    case PageFrame::Look::plain:
        break;
    }
    return "plain";
}

} // namespace

void setPageLook(QWidget* page, PageFrame::Look look)
{
    page->setProperty("pageLook", QString::fromLatin1(lookName(look)));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    page->setAttribute(Qt::WA_StyledBackground);
}

void setAppBarLook(QWidget* bar, bool filled)
{
    bar->setProperty("appBar", filled ? QStringLiteral("filled") : QStringLiteral("plain"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // A bar already shown takes its new look at once.
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
}

// The initialisers rely on the order in which the members are declared: each layout needs its
// widget, and the content needs the scroll area.
PageFrame::PageFrame(const QString& objectName, Look look, QWidget* parent)
    : QWidget(parent), frame_(new QVBoxLayout(this)), barWidget_(new QWidget(this)),
      barRow_(new QHBoxLayout(barWidget_)), scroll_(new QScrollArea(this)), content_(new QWidget(scroll_)),
      column_(new QVBoxLayout(content_))
{
    setObjectName(objectName);
    setPageLook(this, look);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(0);

    barWidget_->setObjectName(QStringLiteral("pageBar"));
    setAppBarLook(barWidget_, false);
    barRow_->setContentsMargins(8, 8, 8, 0);
    barWidget_->hide(); // until it holds a back control or a title
    frame_->addWidget(barWidget_);

    scroll_->setObjectName(QStringLiteral("pageScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus); // the keyboard goes straight to the controls
    content_->setObjectName(QStringLiteral("pageContent"));
    // Has to precede the autofill calls below, because setWidget switches the content's autofill
    // on.
    scroll_->setWidget(content_);
    // The page's background shows through: the scroll area fills its widget by default.
    content_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    frame_->addWidget(scroll_, 1);
}

QToolButton* PageFrame::setBackControl(const QString& label, const QString& objectName)
{
    // Creating and connecting only once means a second call cannot make one click emit
    // backRequested twice.
    if (!back_) {
        back_ = makeBackButton(label, objectName, barWidget_);
        connect(back_, &QToolButton::clicked, this, &PageFrame::backRequested);
        barRow_->insertWidget(0, back_);
        barWidget_->show();
    }
    back_->setObjectName(objectName);
    back_->setToolTip(label);
    back_->setAccessibleName(label);
    return back_;
}

QLabel* PageFrame::setTitle(const QString& text, const QString& objectName)
{
    if (!title_) {
        title_ = plainLabel(barWidget_);
        title_->setProperty("pageTitle", true);
        title_->setWordWrap(true);
        // The title lands after the back control if there is one; its stretch of 1 takes the spare
        // width and pushes later actions to the far end.
        barRow_->insertWidget(back_ ? 1 : 0, title_, 1);
        barWidget_->show();
    }
    title_->setObjectName(objectName);
    title_->setText(text);
    return title_;
}

void PageFrame::addBarAction(QWidget* action)
{
    // The bar owns the action from here on and deletes it with the page.
    action->setParent(barWidget_);
    barRow_->addWidget(action);
    barWidget_->show();
}

void PageFrame::setBarFilled(bool filled)
{
    setAppBarLook(barWidget_, filled);
}

} // namespace lockwren::app
