#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/completion.h"

namespace lockwren::ui {

// The layers of a window, bottom to top: pages < dialogs and sheets < busy overlay < toasts. Each
// layer covers the whole host. While input is blocked (the overlay is up) no key, click, wheel or
// shortcut reaches the pages or the dialogs; while a dialog is open only the top dialog gets input.
// Escape and Alt+Left are the system back: refused while input is blocked, they dismiss the top
// dialog, or else run the pages' back handler. Enter presses the focused button of a page or a
// dialog; in a dialog, Enter elsewhere than on a text field presses the dialog's default button.
// A dialog takes the keyboard as it opens (its field, else its default button) and gives it back,
// as it closes, to the control that had it before.
class LayerHost : public QWidget {
    Q_OBJECT
public:
    explicit LayerHost(QWidget* parent = nullptr);
    ~LayerHost() override;

    void setPages(QWidget* pages);
    void setOverlay(QWidget* overlay);
    void setToasts(QWidget* toasts);
    void setBackHandler(std::function<void()> handler) { backHandler_ = std::move(handler); }
    // The page shown, which takes the keyboard when nothing above it holds it any more.
    void setCurrentPage(std::function<QWidget*()> currentPage) { currentPage_ = std::move(currentPage); }

    void setInputBlocked(bool blocked);
    bool inputBlocked() const { return inputBlocked_; }

    // Opens `card` (the host takes it) centred over the pages under a dimming barrier and completes
    // with the value the card is closed with; none when it is dismissed (a click on the barrier when
    // `dismissibleOutside`, the system back unless `dismissibleByBack` is false) or when the host
    // goes away.
    QCoro::Task<std::optional<QVariant>> openDialog(QWidget* card, bool dismissibleOutside,
                                                    bool dismissibleByBack = true);
    // Closes the dialog holding `card` with `result`; nothing when it is not open.
    void closeDialog(QWidget* card, std::optional<QVariant> result);
    // Dismisses, top first, every dialog the system back would dismiss; one that must be answered
    // (a forced update) stays.
    void dismissDialogs();
    // Sizes and centres the dialog holding `card` again, after its content changed.
    void refitDialog(QWidget* card);
    int dialogCount() const { return static_cast<int>(dialogs_.size()); }
    QWidget* topDialog() const;

    // A modal part of the window over the pages that is not a dialog (the add menu's layer, which
    // holds the keyboard itself): while it is open the pages and the dialogs leave the accessibility
    // tree, as the pages do behind a dialog, until it is closed or deleted. One at a time.
    void openModalLayer(QWidget* layer);
    void closeModalLayer(QWidget* layer);

    // The system back action.
    void back();

    // Where `widget` lies: 0 pages, 1 dialogs, 2 overlay, 3 toasts, -1 outside the host.
    int layerOf(const QObject* object) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Dialog {
        QPointer<QWidget> barrier;
        QPointer<QWidget> card;
        std::shared_ptr<Completion<QVariant>> completion;
        bool dismissibleOutside;
        bool dismissibleByBack = true;
        QPointer<QWidget> focusBefore;
    };
    void placeLayers();
    void restack();
    void dismissAt(const QPoint& globalPosition);
    void focusPage();
    bool pressOnEnter(QObject* watched, QEvent* event, int layer);
    bool wrapTab(QObject* watched, QEvent* event);

    QPointer<QWidget> pages_;
    QPointer<QWidget> overlay_;
    QPointer<QWidget> toasts_;
    std::vector<Dialog> dialogs_;
    QPointer<QWidget> modalLayer_;
    std::function<void()> backHandler_;
    std::function<QWidget*()> currentPage_;
    bool inputBlocked_ = false;
    QPointer<QWidget> focusBeforeBlock_;
};

// The layer host `widget` lies in; null outside one.
LayerHost* layerHostOf(QWidget* widget);

} // namespace lockwren::ui
