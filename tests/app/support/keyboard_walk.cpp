/*
 * Sends Tab to whichever widget holds the focus, records each stop, then compares the stops with
 * the widgets under the root that accept Tab. walkKeyboard fills a KeyboardWalk in two passes, the
 * key presses first and the search for missed controls second, and faults turns the result into
 * text. The walk starts from the widget focused at the time of the call, and a stop outside the
 * root is recorded without ending it.
 */
#include "tests/app/support/keyboard_walk.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFocusFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <algorithm>

namespace lockwren::testing {
namespace {

QString describe(const QWidget* widget)
{
    if (!widget) return QStringLiteral("(none)");
    return QString::fromLatin1(widget->metaObject()->className()) + u':' + widget->objectName();
}

bool takesTab(const QWidget* widget)
{
    // The policy is tested as a bit, so StrongFocus and WheelFocus, which contain TabFocus, count
    // too.
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(widget->window()) &&
           widget->isEnabled() && widget->isVisible() && !widget->isWindow();
}

bool isInside(const QWidget* widget, const QWidget* root)
{
    // The climb begins at the widget itself, so the root counts as inside itself.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == root) return true;
    return false;
}

void saveShot(const QString& prefix, int index)
{
    const QByteArray dir = qgetenv("LOCKWREN_SHOTS_DIR");
    QWidget* focused = QApplication::focusWidget();
    if (dir.isEmpty() || prefix.isEmpty() || !focused) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    QTest::qWait(50); // the ring follows the focus on the next paint
    // The index is padded to two digits so that files sort in walk order: prefix "login" at step 3
    // gives "login-03.png".
    focused->window()->grab().save(QString::fromLocal8Bit(dir) +
                                   QStringLiteral("/%1-%2.png").arg(prefix).arg(index, 2, 10, QChar(u'0')));
}

} // namespace

bool KeyboardWalk::reached(const QString& objectName) const
{
    return std::any_of(stops.begin(), stops.end(), [&](const KeyboardStop& stop) {
        // The guarded pointer reads null once its widget is deleted, so such a stop no longer
        // matches by name, though its text stays in `stops`.
        return stop.widget && stop.widget->objectName() == objectName;
    });
}

std::string KeyboardWalk::faults() const
{
    std::string text;
    if (!cycled) {
        text += "the focus never came back to where it started; the stops:";
        for (const KeyboardStop& stop : stops)
            text += " " + stop.name.toStdString();
        text += "\n";
    }
    for (const QString& name : unreached)
        text += "never reached: " + name.toStdString() + "\n";
    for (const QString& name : unseen)
        text += "focus not shown: " + name.toStdString() + "\n";
    for (const QString& name : outside)
        text += "outside the walked widget: " + name.toStdString() + "\n";
    return text;
}

bool focusShows(QWidget* widget)
{
    if (!widget || !widget->hasFocus()) return false;
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
        qobject_cast<QTextEdit*>(widget))
        return true;
    // A list without a model or rows has no row to mark and passes; one with rows but no current
    // row fails.
    if (auto* list = qobject_cast<QAbstractItemView*>(widget))
        return list->currentIndex().isValid() || !list->model() || list->model()->rowCount() == 0;
    const auto rings = widget->window()->findChildren<QFocusFrame*>();
    return std::any_of(rings.begin(), rings.end(), [widget](const QFocusFrame* ring) {
        return ring->widget() == widget && ring->isVisible();
    });
}

KeyboardWalk walkKeyboard(QWidget* root, int maxSteps, const QString& shotPrefix)
{
    KeyboardWalk walk;
    QWidget* first = QApplication::focusWidget();
    for (int step = 0; step < maxSteps; ++step) {
        QWidget* now = QApplication::focusWidget();
        if (!now) break;
        // Step 0 is the start itself, hence the test on `step`. The return is noticed one step
        // after the last stop: three controls A, B, C need a `maxSteps` of at least 4, and A is
        // not recorded twice.
        if (step > 0 && now == first) {
            walk.cycled = true;
            break;
        }
        QCoreApplication::processEvents();
        const QString name = describe(now);
        walk.stops.push_back({now, name, focusShows(now)});
        if (!walk.stops.back().focusShown) walk.unseen.push_back(name);
        if (!isInside(now, root)) walk.outside.push_back(name);
        saveShot(shotPrefix, step);
        QTest::keyClick(now, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    for (QWidget* control : root->findChildren<QWidget*>()) {
        // Judged as the controls stand after the walk, so one disabled on the way is not reported.
        if (!takesTab(control)) continue;
        const bool met = std::any_of(walk.stops.begin(), walk.stops.end(),
                                     [control](const KeyboardStop& stop) { return stop.widget == control; });
        if (!met) walk.unreached.push_back(describe(control));
    }
    return walk;
}

} // namespace lockwren::testing
