#pragma once

// The frame every page is built in: a bar with the page's one back control and its title, then a
// scrolling column, on the page's background. The frame sets properties, never a style sheet: the
// looks are the theme's (`theme::styleSheet`), set once on the application, so building a page
// parses no style sheet of its own.

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace lockwren::app {

class PageFrame : public QWidget {
    Q_OBJECT
public:
    // The page's background and the rules its content follows: white; white with the vault
    // screens' headings, fields and choice cards; or the soft grey of pages not built yet.
    enum class Look { plain, vault, quiet };

    explicit PageFrame(const QString& objectName, Look look = Look::plain, QWidget* parent = nullptr);

    // The page's one back control, first in the bar: an arrow named `label` ("Back", "Close") for
    // screen readers and as its tooltip, reached with Tab, ringed while it has the keyboard, and
    // never the control the page gives the keyboard to on arrival. Pressing it emits
    // `backRequested`. A second call names the same control again.
    QToolButton* setBackControl(const QString& label, const QString& objectName);
    // The page's title in the bar, after the back control; a second call changes its text.
    QLabel* setTitle(const QString& text, const QString& objectName);
    // The bar on the surface colour, as a settings page shows it; plain by default.
    void setBarFilled(bool filled);

    // The bar's row (its margins and spacing).
    QHBoxLayout* bar() const { return barRow_; }
    // The scrolling column: its widgets are children of `content()`.
    QVBoxLayout* column() const { return column_; }
    QWidget* content() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The frame's own column: the bar, the scroll area, then what a page pins below the scrolling
    // content (a row of actions).
    QVBoxLayout* frameLayout() const { return frame_; }

    // Adds `action` at the end of the bar (after the title) and shows the bar.
    void addBarAction(QWidget* action);

    QToolButton* backControl() const { return back_; }
    QLabel* title() const { return title_; }

Q_SIGNALS:
    void backRequested();

private:
    QVBoxLayout* frame_;
    QWidget* barWidget_;
    QHBoxLayout* barRow_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* column_;
    QToolButton* back_ = nullptr;
    QLabel* title_ = nullptr;
};

// Gives `page` a look of the theme, for a page not built in a frame (its background and the rules
// its content follows).
void setPageLook(QWidget* page, PageFrame::Look look);
// Gives `bar` the look of a page's bar, plain or on the surface colour, for a page whose bar is not
// the frame's (the vault screen's, which changes places with the selection's bar).
void setAppBarLook(QWidget* bar, bool filled);

} // namespace lockwren::app
