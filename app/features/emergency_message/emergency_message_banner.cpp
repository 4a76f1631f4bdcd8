/*
 * Lays out the incident banner once, then redraws it from the poller's state. A click on the label
 * or the arrow changes nothing here directly: it asks the poller to toggle, and the poller's
 * stateChanged signal leads back to display(). display() sets the message, link, visibility and
 * height together, so these stay in step with one state.
 */
#include "app/features/emergency_message/emergency_message_banner.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include "app/components/widgets/plain_text.h"
#include "app/features/links/external_links.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {

EmergencyMessageBanner::EmergencyMessageBanner(EmergencyMessagePoller& poller, const AppLocalizations& l10n,
                                               QWidget* parent)
    : QFrame(parent), poller_(&poller), l10n_(l10n), body_(new QScrollArea(this)), text_(plainLabel()),
      linkButton_(new QPushButton), label_(new QPushButton(this)), arrow_(new QToolButton(this))
{
    setObjectName(QStringLiteral("emergencyBanner"));
    ui::setAccessibleLook(this, {}); // of the message and its one-line label, the one hidden stays out
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 8, 8);
    column->setSpacing(4);

    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("emergencyBannerInner"));
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 8, 0);
    innerColumn->setSpacing(6);
    text_->setObjectName(QStringLiteral("emergencyBannerText"));
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    innerColumn->addWidget(text_);
    linkButton_->setObjectName(QStringLiteral("emergencyBannerLink"));
    linkButton_->setText(l10n.emergency_message_more_information());
    linkButton_->setFlat(true);
    linkButton_->setCursor(Qt::PointingHandCursor);
    innerColumn->addWidget(linkButton_, 0, Qt::AlignLeft);
    innerColumn->addStretch(1);
    body_->setObjectName(QStringLiteral("emergencyBannerBody"));
    body_->setWidget(inner);
    // The inner widget takes the width of the viewport, so the text wraps; with the horizontal bar
    // off, anything wider would be out of reach.
    body_->setWidgetResizable(true);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(body_, 1);

    auto* corner = new QHBoxLayout;
    corner->setSpacing(4);
    corner->addStretch(1);
    label_->setObjectName(QStringLiteral("emergencyBannerLabel"));
    label_->setText(l10n.emergency_message_title());
    label_->setFlat(true);
    label_->setCursor(Qt::PointingHandCursor);
    corner->addWidget(label_);
    arrow_->setObjectName(QStringLiteral("emergencyBannerToggle"));
    arrow_->setAutoRaise(true);
    // A QToolButton takes focus by Tab alone by default; this adds focus by click.
    arrow_->setFocusPolicy(Qt::StrongFocus);
    arrow_->setCursor(Qt::PointingHandCursor);
    corner->addWidget(arrow_);
    column->addLayout(corner);

    auto toggle = [this] {
        // The QPointer turns null when the poller is destroyed, so a click after that does
        // nothing.
        if (poller_) poller_->toggleEmergencyMessageBanner();
    };
    connect(label_, &QPushButton::clicked, this, toggle);
    connect(arrow_, &QToolButton::clicked, this, toggle);
    connect(linkButton_, &QPushButton::clicked, this, [this] {
        // The link is read at the click, not when connecting, so the button opens the link of the
        // message shown at that moment.
        if (link_) fireAndForget(openUrl(*link_));
    });
    // With the banner as context object, the connection ends when it is destroyed, and the lambda
    // does not run on a dead one.
    connect(&poller, &EmergencyMessagePoller::stateChanged, this,
            [this](const EmergencyMessageBannerState& state) { display(state); });
    // The signal only tells of later changes: without this call the banner would ignore a message
    // the poller already holds.
    display(poller.state());
}

void EmergencyMessageBanner::display(const EmergencyMessageBannerState& state)
{
    const auto& message = state.emergencyMessageToDisplay;
    // Text and link visibility are set before the height is measured below, as both change what
    // the layout needs.
    text_->setText(emergencyBannerText(message, l10n_.localeName()));
    link_ = message ? message->link : std::nullopt;
    linkButton_->setVisible(link_.has_value());
    body_->setVisible(state.isExpanded);
    label_->setVisible(!state.isExpanded);
    QPixmap chevron = iconPixmap(Icon::chevronDown, Qt::white, 24, devicePixelRatioF());
    if (state.isExpanded) chevron = chevron.transformed(QTransform().rotate(180));
    arrow_->setIcon(QIcon(chevron));
    arrow_->setIconSize(QSize(24, 24));
    const QString action =
        state.isExpanded ? l10n_.emergency_message_collapse() : l10n_.emergency_message_expand();
    arrow_->setAccessibleName(action);
    arrow_->setToolTip(action);
    if (state.isExpanded) {
        // As tall as the text needs, up to the maximum; a longer text scrolls.
        ensurePolished();
        QWidget* inner = body_->widget();
        // Style sheet fonts and margins count only once a widget is polished; measured earlier,
        // the height could be wrong.
        inner->ensurePolished();
        // Measured at 600 - 40 = 560 pixels. The column's side margins, 16 + 8, take only 24, so
        // the text is measured a little narrower than its room and the height errs on the tall
        // side.
        const int wanted = inner->layout()->totalHeightForWidth(kWidth - 40);
        const int corner = arrow_->sizeHint().height() + 16;
        // With an arrow 30 high, corner is 46 and the body may take 164 - 46 = 118. A text that
        // needs 60 gives a body of 60 and a banner of 106; one that needs 200 gives 118 and 164.
        body_->setFixedHeight(std::min(wanted, kExpandedMaxHeight - corner));
        setFixedHeight(std::min(wanted + corner, kExpandedMaxHeight));
    } else {
        // The body keeps its last fixed height, but while hidden it takes no room in the layout.
        setFixedHeight(kCollapsedHeight);
    }
    // Done last, so a banner that appears already has its text and final height.
    setVisible(message.has_value());
}

} // namespace lockwren::app
