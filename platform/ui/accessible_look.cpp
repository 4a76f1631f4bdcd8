/*
 * Replaces a widget's accessibility interface with one whose role, name, selected state and listed
 * children can come from an AccessibleLook. setAccessibleLook registers it with Qt, which then
 * calls it when assistive technology asks. The look's functions run on each such call, so the
 * answers follow the present state. Separately, announce raises an alert for a widget, and
 * announceWhenShown ties that alert to its show events.
 */
#include "platform/ui/accessible_look.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTextDocument>

namespace lockwren::ui {
namespace {

QString withoutMnemonics(QString text)
{
    // Removes the last ampersand of each run; halving the rest then leaves one per escaped pair.
    // "&Save" becomes "Save", and "&&&&" goes through "&&&" to "&&".
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

class LookedAccessible : public QAccessibleWidget {
public:
    LookedAccessible(QWidget* widget, QAccessible::Role role, AccessibleLook look)
        : QAccessibleWidget(widget, role), look_(std::move(look))
    {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        // The look's name wins even when it returns an empty string; the fallbacks below apply
        // only when no function was given.
        if (look_.name) return look_.name();
        const QWidget* w = widget();
        if (!w->accessibleName().isEmpty()) return w->accessibleName();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
            return withoutMnemonics(button->text());
        if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty()) {
            // Any other format is parsed as HTML, so "<b>Total</b>" is read out as "Total".
            if (label->textFormat() == Qt::PlainText) return label->text();
            QTextDocument document;
            document.setHtml(label->text());
            return document.toPlainText();
        }
        return w->toolTip();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget());
            button && button->isCheckable()) {
            state.checkable = true;
            state.checked = button->isChecked();
        }
        // Having the function is what makes the widget selectable; its result only says whether it
        // is selected now.
        if (look_.selected) {
            state.selectable = true;
            state.selected = look_.selected();
        }
        if (role() == QAccessible::Dialog) state.modal = true;
        return state;
    }

    // This, child() and indexOfChild() each rebuild the list, so an index holds only until a child
    // is added, removed, shown or hidden.
    int childCount() const override { return static_cast<int>(children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto shown = children();
        if (index < 0 || index >= static_cast<int>(shown.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(shown[static_cast<size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child) return -1;
        const auto shown = children();
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] == child->object()) return static_cast<int>(i);
        return -1;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Press goes first in the list, and is not added again when Qt already offers it.
        if (pressable() && !names.contains(pressAction())) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override
    {
        if (action != pressAction() || !pressable()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
            // click() acts as a user's click does: a checkable button toggles and its signals are
            // emitted.
            button->click();
            return;
        }
        // A widget of its own that acts on the keyboard: the Space key.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        // Delivered before sendEvent returns, so the event can live on the stack. No release
        // follows: the widget must act on the key press itself.
        QCoreApplication::sendEvent(widget(), &press);
    }

private:
    // Shared by actionNames and doAction, so the press offered is the press carried out. Widgets
    // that are not buttons qualify by their role.
    bool pressable() const
    {
        if (!widget()->isEnabled()) return false;
        if (qobject_cast<const QAbstractButton*>(widget())) return true;
        const auto r = role();
        return r == QAccessible::Link || r == QAccessible::PageTab || r == QAccessible::ListItem;
    }

    // The child widgets Qt lists (no windows, menus or focus frames), less the hidden ones.
    std::vector<QWidget*> children() const
    {
        std::vector<QWidget*> shown;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child->isWindow() || qobject_cast<QFocusFrame*>(child) ||
                qobject_cast<QMenu*>(child))
                continue;
            if (child->objectName() == QLatin1String("qt_rubberband")) continue;
            // isHidden() concerns the child itself, so one that is not hidden still counts while
            // its parent is invisible. Without showsChild, no further child is left out.
            if (child->isHidden() || (look_.showsChild && !look_.showsChild(child))) continue;
            shown.push_back(child);
        }
        return shown;
    }

    AccessibleLook look_;
};

} // namespace

void setAccessibleLook(QWidget* widget, AccessibleLook look)
{
    // Qt keeps one interface per object, made on the first request: the one made for the widget's
    // class (asked for here, when none was made yet) gives way to the look.
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(widget);
    // The role has to be read before the next line deletes the interface it comes from.
    const QAccessible::Role role = look.role.value_or(current ? current->role() : QAccessible::Client);
    if (current) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
    // Qt's accessibility cache owns the new interface from here on and deletes it with the widget.
    QAccessible::registerAccessibleInterface(new LookedAccessible(widget, role, std::move(look)));
}

void announce(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

namespace {

class AnnounceOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast relies on announceWhenShown installing this filter on widgets only. Each show
        // announces again, not just the first, and returning false lets the widget handle the
        // event as usual.
        if (event->type() == QEvent::Show) announce(static_cast<QWidget*>(watched));
        return false;
    }
};

} // namespace

void announceWhenShown(QWidget* widget)
{
    setAccessibleRole(widget, QAccessible::AlertMessage);
    // The filter is the widget's child and dies with it. A second call for the same widget would
    // add another filter, and each show would then be announced twice.
    widget->installEventFilter(new AnnounceOnShow(widget));
}

} // namespace lockwren::ui
