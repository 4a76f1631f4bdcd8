/*
 * Draws and assembles the buttons that several screens share. Two of them set a white icon in a
 * coloured circle, one by painting it on every paint event, the other by rendering it once into a
 * pixmap. The eye button keeps no state of its own: a press toggles the shared ObservableFlag, and
 * the flag's signal makes every eye button connected to it refresh. The two make functions return
 * ordinary Qt buttons, already configured, as children of the parent passed in.
 */
#include "app/components/widgets/buttons.h"

#include <QPainter>

#include "app/theme/theme.h"
#include "platform/ui/keyboard_focus.h"

namespace lockwren {

BigIconButton::BigIconButton(Icon icon, const QColor& colour, int margin, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), colour_(colour), margin_(margin)
{
    setCursor(Qt::PointingHandCursor);
    // Works in the constructor because margin_ is already set by the initialiser list; a margin of
    // 8 gives a fixed 46 x 46.
    setFixedSize(sizeHint());
}

QSize BigIconButton::sizeHint() const
{
    return {30 + 2 * margin_, 30 + 2 * margin_};
}

void BigIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The darker shade while the button is held down is its only sign of being pressed, since this
    // paint event draws no style frame.
    painter.setBrush(isDown() ? colour_.darker(120) : colour_);
    painter.drawEllipse(QRect(margin_, margin_, 30, 30));
    // The offset of 5 centres the 20-pixel icon in the circle: (30 - 20) / 2.
    painter.drawPixmap(margin_ + 5, margin_ + 5, iconPixmap(icon_, Qt::white, 20, devicePixelRatioF()));
}

namespace {

QIcon circledIcon(Icon icon, const QColor& colour, int diameter, int padding)
{
    QPixmap pixmap(diameter * 2, diameter * 2);
    pixmap.fill(Qt::transparent);
    // From here the painter counts in logical pixels: a diameter of 40 fills the 80 device pixels
    // allocated above. The ratio has to be set before the painter opens on the pixmap.
    pixmap.setDevicePixelRatio(2.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRect(0, 0, diameter, diameter));
    // Padding is taken from both sides, so a diameter of 40 with a padding of 8 leaves an icon of
    // 24.
    painter.drawPixmap(padding, padding, iconPixmap(icon, Qt::white, diameter - 2 * padding, 2.0));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

TextButtonWithIcon::TextButtonWithIcon(const QString& label, Icon icon, const QColor& colour, QWidget* parent)
    : QPushButton(label, parent)
{
    setProperty("flat", true);
    setFlat(true);
    setIcon(circledIcon(icon, colour, 40, 8));
    setIconSize({40, 40});
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(48);
}

void ObservableFlag::set(bool value)
{
    // Setting the same value again emits nothing, and the new value is stored before the signal,
    // so a slot that reads value() sees it.
    if (value == value_) return;
    value_ = value;
    Q_EMIT changed(value);
}

ObscureTextButton::ObscureTextButton(ObservableFlag* hidden, const AppLocalizations& l10n,
                                     const QString& label, int iconSize, QWidget* parent)
    : QToolButton(parent), hidden_(hidden), l10n_(l10n), label_(label), iconSize_(iconSize)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize({iconSize, iconSize});
    // The press only changes the flag; the icon follows through changed, as it does when another
    // view changes the flag. The flag must not be null, and both it and the localizations must
    // outlive the button's use of them.
    connect(this, &QToolButton::clicked, hidden_, &ObservableFlag::toggle);
    connect(hidden_, &ObservableFlag::changed, this, [this] { refresh(); });
    refresh();
}

void ObscureTextButton::refresh()
{
    const bool hidden = hidden_->value();
    // The icon shows what a press will do, not the present state: an open eye while the secret is
    // hidden.
    setIcon(makeIcon(hidden ? Icon::visibility : Icon::visibilityOff, theme::primary, iconSize_));
    if (label_.isEmpty()) {
        // No tooltip, but a screen reader still says what the button does.
        setToolTip({});
        setAccessibleName(hidden ? l10n_.accessible_show_password() : l10n_.accessible_hide_password());
        return;
    }
    setToolTip(hidden ? l10n_.show_field(label_) : l10n_.hide_field(label_));
    setAccessibleName(toolTip());
}

QAbstractButton* makeClipboardButton(const QString& value, const QString& label, bool sensitive,
                                     const AppLocalizations& l10n, CopyAction copy, const QString& text,
                                     QWidget* parent)
{
    QAbstractButton* button = nullptr;
    if (text.isEmpty()) {
        auto* tool = new QToolButton(parent);
        tool->setAutoRaise(true);
        tool->setIcon(makeIcon(Icon::copy, theme::primary, 20));
        tool->setIconSize({20, 20});
        tool->setToolTip(l10n.copy(label));
        tool->setAccessibleName(tool->toolTip());
        button = tool;
    } else {
        auto* push = new QPushButton(text, parent);
        push->setIcon(makeIcon(Icon::copy, Qt::white, 20));
        push->setIconSize({20, 20});
        button = push;
    }
    button->setCursor(Qt::PointingHandCursor);
    // The value and label are captured as they are now, so a button whose value changes later has
    // to be made again. With the button as context, the connection ends with it.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [value, label, sensitive, copy = std::move(copy)] { copy(value, label, sensitive); });
    return button;
}

QToolButton* makeBackButton(const QString& label, const QString& objectName, QWidget* parent)
{
    auto* back = new QToolButton(parent);
    back->setObjectName(objectName);
    back->setIcon(makeIcon(Icon::arrowBack, theme::primary));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(40, 40);
    back->setToolTip(label);
    back->setAccessibleName(label);
    back->setCursor(Qt::PointingHandCursor);
    back->setFocusPolicy(Qt::StrongFocus);
    back->setProperty("backControl", true); // its look is the theme's
    ui::markAsLeaving(back);
    return back;
}

} // namespace lockwren
