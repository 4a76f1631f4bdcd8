#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QRect;
class QTimer;

namespace lockwren::app {

// The kinds of toast, each with its own colour and icon.
enum class NotificationType { error, info, success };

// One toast: a black box 240 pixels wide with the kind's icon and the message; it lets every click
// through and cannot be dismissed by the user.
class LockWrenToast : public QWidget {
    Q_OBJECT
public:
    LockWrenToast(const QString& message, NotificationType type, QWidget* parent);

    const QString& message() const { return message_; }
    NotificationType type() const { return type_; }
    // The text as shown: shrunk down to 12 points, then cut with an ellipsis after twelve lines.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString message_;
    NotificationType type_;
    QLabel* text_;
};

// Marks a main action of a page or a dialog (a bottom bar's buttons, a form's submit button): while
// it is visible, toasts are raised above it instead of being drawn over it.
void keepClearOfToasts(QWidget* widget);

// How far a stack of toasts at `stack` moves up so that it covers none of `keepClear`, staying
// `gap` pixels above what it clears; never so far that its top goes above `top`. Pure.
int toastLift(const QRect& stack, const std::vector<QRect>& keepClear, int gap, int top);

// The toast layer: the topmost layer of the window (above the busy overlay), transparent to input.
// Screens report outcomes through it: a single toast removes every toast shown and lives 5 seconds;
// a batch shows one toast per entry, stacked upwards, removing nothing. Toasts sit at the bottom
// centre, raised above the visible main actions (keepClearOfToasts) they would cover; they follow
// the page beneath while they are shown.
class LockWrenNotifications : public QWidget {
    Q_OBJECT
public:
    explicit LockWrenNotifications(QWidget* parent = nullptr,
                                   std::chrono::milliseconds lifetime = std::chrono::seconds(5));

    QPointer<LockWrenToast> error(const QString& message);
    QPointer<LockWrenToast> success(const QString& message);
    QPointer<LockWrenToast> info(const QString& message, std::function<void()> onDismiss = {});

    // One toast per entry, in order, the first 30 pixels above the bottom edge and each next one 64
    // pixels higher. Entries are kept by position: two equal lines are two toasts.
    std::vector<QPointer<LockWrenToast>>
    notifyMultiple(const std::vector<std::pair<QString, NotificationType>>& entries);

    std::vector<LockWrenToast*> shownToasts() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<LockWrenToast> notify(const QString& message, NotificationType type,
                                   std::function<void()> onDismiss);
    QPointer<LockWrenToast> showToast(const QString& message, NotificationType type, int offset,
                                      std::function<void()> onDismiss);
    void placeAll();
    void removeAll();

    std::chrono::milliseconds lifetime_;
    QTimer* follow_;
};

} // namespace lockwren::app
