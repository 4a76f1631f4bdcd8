#pragma once

// Buttons shared by the screens.

#include <QAbstractButton>
#include <QPushButton>
#include <QToolButton>
#include <functional>

#include "app/l10n/app_localizations.h"
#include "app/theme/icons.h"

namespace lockwren {

// A white icon of 20 pixels centred in a 30 x 30 circle of the colour, with a margin around.
class BigIconButton : public QAbstractButton {
    Q_OBJECT
public:
    BigIconButton(Icon icon, const QColor& colour, int margin, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon icon_;
    QColor colour_;
    int margin_;
};

// A flat button whose white icon sits in a 40 x 40 circle of the colour before the label.
class TextButtonWithIcon : public QPushButton {
    Q_OBJECT
public:
    TextButtonWithIcon(const QString& label, Icon icon, const QColor& colour, QWidget* parent = nullptr);
};

// A flag that several views share: whether a secret is hidden.
class ObservableFlag : public QObject {
    Q_OBJECT
public:
    explicit ObservableFlag(bool value, QObject* parent = nullptr) : QObject(parent), value_(value) {}
    bool value() const { return value_; }
    void set(bool value);
    void toggle() { set(!value_); }
Q_SIGNALS:
    void changed(bool value);

private:
    bool value_;
};

// The eye button beside a secret: open eye and "Show <label>" while hidden, crossed-out eye and
// "Hide <label>" while shown; no tooltip without a label, only the accessible name "Show password" or
// "Hide password". Pressing inverts the flag.
class ObscureTextButton : public QToolButton {
    Q_OBJECT
public:
    ObscureTextButton(ObservableFlag* hidden, const AppLocalizations& l10n, const QString& label = {},
                      int iconSize = 24, QWidget* parent = nullptr);

private:
    void refresh();

    ObservableFlag* hidden_;
    const AppLocalizations& l10n_;
    QString label_;
    int iconSize_;
};

// The back control of a page's bar, the same on every page: an arrow icon button whose tooltip and
// accessible name are `label` ("Back"). It is marked as leaving its page, so it never takes the
// keyboard on arrival.
QToolButton* makeBackButton(const QString& label, const QString& objectName, QWidget* parent = nullptr);

// Copies a value with the user's feedback; the screens pass the copy operation.
using CopyAction = std::function<void(const QString& value, const QString& label, bool sensitive)>;

// Without a text, a copy icon button with the tooltip "Copy <label>"; with a text, a button with
// the copy icon and the text.
QAbstractButton* makeClipboardButton(const QString& value, const QString& label, bool sensitive,
                                     const AppLocalizations& l10n, CopyAction copy, const QString& text = {},
                                     QWidget* parent = nullptr);

} // namespace lockwren
