/*
 * Builds the cards, labels and icons that list rows are made of. Layouts are set once, in the
 * constructors, and the widgets put in a card become its children. Later work comes from events: a
 * resize refits ShrinkToFitLabel's font, a left-button release over TileCard's area becomes
 * `tapped`, and mouse and key taps on ProVaultLabel share one counter that leads to
 * `recoveryRequested`.
 */
#include "app/components/widgets/tiles.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/components/widgets/plain_text.h"
#include "app/theme/theme.h"
#include "core/model/credential_element_state.h"

namespace lockwren {

AdviceTile::AdviceTile(const QColor& background, Icon icon, const QColor& iconColour, const QString& message,
                       const QColor& textColour, int padding, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("adviceTile"));
    // A QLabel is a QFrame too, so the selector names this tile: a bare QFrame rule would reach
    // the labels inside. `name()` writes #RRGGBB, which drops any alpha of the colour.
    setStyleSheet(
        QStringLiteral("QFrame#adviceTile { background: %1; border-radius: 12px; }").arg(background.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(8);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(iconPixmap(icon, iconColour, 24, devicePixelRatioF()));
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto* text = plainLabel(message, this);
    text->setObjectName(QStringLiteral("adviceMessage"));
    text->setWordWrap(true);
    text->setFont(theme::font(theme::TextStyle::bodySmall));
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(textColour.name()));
    row->addWidget(text, 1, Qt::AlignTop);
}

ShrinkToFitLabel::ShrinkToFitLabel(const QString& text, qreal maxPointSize, QWidget* parent)
    : QLabel(parent), maxPointSize_(maxPointSize)
{
    // `fit` measures the raw string, which would not be the drawn width if markup were
    // interpreted.
    setTextFormat(Qt::PlainText);
    setText(text);
    auto f = font();
    f.setBold(true);
    f.setPointSizeF(maxPointSize_);
    setFont(f);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ShrinkToFitLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ShrinkToFitLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void ShrinkToFitLabel::fit()
{
    auto f = font();
    for (qreal size = maxPointSize_; size >= 4; size -= 0.5) {
        f.setPointSizeF(size);
        if (QFontMetricsF(f).horizontalAdvance(text()) <= contentsRect().width()) break;
    }
    // A new font can cause a new layout and resize; leaving an equal one alone ends that round.
    if (f != font()) setFont(f);
}

TileCard::TileCard(QWidget* title, QWidget* subtitle, const QList<QWidget*>& trailing, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("tileCard"));
    // Its own rule: the card also shows inside dialog cards, whose own rules would win over the theme's.
    // Matched by a property, not the object name, which the tiles rename their cards by.
    setProperty("tileCard", true);
    setStyleSheet(QStringLiteral("QFrame[tileCard=\"true\"] { background: #F0F0F0; border-radius: 12px; }"));
    setFixedHeight(60);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("tileCardArea"));
    area_->setCursor(Qt::PointingHandCursor);
    // The area is a plain widget with no click signal, so the card watches its events. The
    // trailing views lie outside it, and their clicks are not taps on the card.
    area_->installEventFilter(this);
    auto* column = new QVBoxLayout(area_);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    column->addWidget(title);
    // The margins leave 44 of the 60 pixels; the stretch pushes the title to the top of them and
    // the subtitle to the bottom.
    if (subtitle) {
        column->addStretch(1);
        column->addWidget(subtitle);
    }
    row->addWidget(area_, 1);
    for (auto* view : trailing)
        row->addWidget(view);
}

bool TileCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Q_EMIT tapped();
    return QFrame::eventFilter(watched, event);
}

PassiveCard::PassiveCard(const QString& title, const QString& value, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("passiveCard"));
    setFixedHeight(60);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    auto* heading = plainLabel(title, this);
    heading->setObjectName(QStringLiteral("passiveCardTitle"));
    auto* shown = plainLabel(value, this);
    shown->setObjectName(QStringLiteral("passiveCardValue"));
    column->addWidget(heading);
    column->addStretch(1);
    column->addWidget(shown);
}

// Disabled is tested before the teal cases, so it wins, but it keeps the shared icon. An enabled
// folder with the id "a/b" that is no shared vault itself gets the plain icon in teal; with the id
// "a", in the primary colour.
FolderIconLook folderIconLook(const FolderState& folder, bool disabled)
{
    const auto icon = folder.isSharedVault() ? Icon::folderShared : Icon::folder;
    if (disabled) return {icon, QColor(Qt::gray)};
    if (folder.isSharedVault() || folder.id().find('/') != std::string::npos) return {icon, theme::secondary};
    return {icon, theme::primary};
}

QLabel* makeFolderIcon(const FolderState& folder, bool disabled, QWidget* parent)
{
    const auto look = folderIconLook(folder, disabled);
    auto* label = new QLabel(parent);
    label->setPixmap(iconPixmap(look.icon, look.colour, 24, label->devicePixelRatioF()));
    return label;
}

ProVaultLabel::ProVaultLabel(QWidget* parent) : QLabel(QStringLiteral("PRO"), parent)
{
    setObjectName(QStringLiteral("proVaultLabel"));
    QFont f(QString::fromLatin1(theme::kFontFamily));
    f.setPointSize(12);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProVaultLabel::acceptTaps()
{
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text());
    setProperty("focusRing", true);
}

void ProVaultLabel::tap()
{
    if (++taps_ > 7) Q_EMIT recoveryRequested();
}

void ProVaultLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    tap();
}

// Until `acceptTaps` sets a focus policy, keys go to QLabel as usual. A key counted as a tap stays
// accepted, so Enter does not travel on to a parent such as a dialog.
void ProVaultLabel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (focusPolicy() != Qt::NoFocus &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        tap();
        return;
    }
    QLabel::keyPressEvent(event);
}

} // namespace lockwren
