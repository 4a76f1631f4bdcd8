/*
 * Builds a bar whose search field carries a fading button over its right end, followed by extra
 * widgets and an add menu. The options passed to the constructor decide once which parts exist.
 * Typing restarts a single-shot timer that hands the text to onSearch, while setFiltersActive
 * starts the fade. options_.filtersActive is the state both ends of that fade rely on: it is
 * updated before the animation starts and read again when it finishes.
 */
#include "app/components/widgets/footer.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "app/theme/theme.h"

namespace lockwren {

void FadingButton::setOpacity(qreal opacity)
{
    opacity_ = opacity;
    // The animation sets this property at each of its steps, so every step has to ask for a
    // repaint.
    update();
}

void FadingButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setOpacity(opacity_);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButton, option);
}

Footer::Footer(const AppLocalizations& l10n, FooterOptions options, QWidget* parent)
    : QFrame(parent), options_(std::move(options))
{
    setObjectName(QStringLiteral("footer"));
    // The selector names the footer itself, so that the white background does not spread to child
    // widgets that are also frames.
    setStyleSheet(QStringLiteral("QFrame#footer { background: white; }"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(theme::surface);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, -2);
    setGraphicsEffect(shadow);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(0);

    search_ = new QLineEdit(options_.initialSearch, this);
    search_->setObjectName(QStringLiteral("footerSearch"));
    search_->setFixedHeight(48);
    search_->setPlaceholderText(l10n.footer_search_hint());
    search_->setAccessibleName(l10n.footer_search_hint());
    search_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                 Qt::ImhNoAutoUppercase);
    QFont searchFont = search_->font();
    searchFont.setPixelSize(14);
    searchFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    search_->setFont(searchFont);
    // The right padding of 150 keeps typed text clear of the button laid over that end; the radius
    // of 24 is half the height of 48 and makes the ends round.
    search_->setStyleSheet(
        QStringLiteral("QLineEdit#footerSearch, QLineEdit#footerSearch:focus { border: 2px solid "
                       "rgba(44, 83, 132, 128); border-radius: 24px; padding: 0 150px 0 18px; }"));
    row->addWidget(search_, 1);
    search_->installEventFilter(this);

    // Each keystroke restarts the wait; the callback hears the text once typing pauses.
    searchTimer_.setSingleShot(true);
    searchTimer_.setInterval(kSearchDelayMs);
    // textEdited reports the user's edits only, so text set by the program, as in
    // setInitialSearch, does not start a search.
    connect(search_, &QLineEdit::textEdited, this, [this] { searchTimer_.start(); });
    connect(&searchTimer_, &QTimer::timeout, this, [this] {
        if (options_.onSearch) options_.onSearch(search_->text());
    });

    // The button is a child of the field, not an item of the row, so it floats over the field and
    // is positioned in the field's coordinates.
    clearFilters_ = new FadingButton(l10n.footer_clear_filters(), search_);
    clearFilters_->setObjectName(QStringLiteral("clearFilters"));
    clearFilters_->setStyleSheet(
        QStringLiteral("QPushButton#clearFilters { background: #F6A400; color: white; "
                       "border-radius: 22px; "
                       "padding: 0 16px; }"));
    clearFilters_->setCursor(Qt::PointingHandCursor);
    connect(clearFilters_, &QPushButton::clicked, this, [this] {
        search_->clear();
        if (options_.onClearFilters) options_.onClearFilters();
    });
    // The button fades in and out; it is hidden once fully faded out, so it leaves the tab order.
    clearFiltersFade_ = new QPropertyAnimation(clearFilters_, "opacity", this);
    clearFiltersFade_->setDuration(kClearFiltersFadeMs);
    // The flag is read when the fade ends, not when it starts: after a fade in it is true and the
    // button stays visible.
    connect(clearFiltersFade_, &QPropertyAnimation::finished, this, [this] {
        if (!options_.filtersActive) clearFilters_->hide();
    });
    // The first state is applied at once, without a fade, and has to agree in all three: opacity,
    // mouse handling and visibility.
    clearFilters_->setOpacity(options_.filtersActive ? 1.0 : 0.0);
    clearFilters_->setAttribute(Qt::WA_TransparentForMouseEvents, !options_.filtersActive);
    clearFilters_->setVisible(options_.filtersActive);
    placeClearFilters();

    // A read-only bar leaves out the extra actions as well as the add menu below.
    if (options_.extraActions.isEmpty() || options_.readOnly) {
        row->addSpacing(8);
    } else {
        for (auto* view : options_.extraActions) {
            row->addSpacing(4);
            row->addWidget(view);
        }
        row->addSpacing(4);
    }

    if (!options_.hideAddMenu && !options_.readOnly) {
        // A flag passed in stays the screen's, which can then follow or close the menu; the
        // fallback belongs to the footer.
        auto* open = options_.addMenuOpen ? options_.addMenuOpen : new ObservableFlag(false, this);
        add_ = new SpeedDial(options_.addEntries, open, l10n, this);
        add_->setAccessibleName(l10n.footer_add_menu());
        row->addWidget(add_);
    }
}

void Footer::setFiltersActive(bool active)
{
    // Repeating the current state returns here, so it does not restart a fade that is under way.
    if (active == options_.filtersActive) return;
    options_.filtersActive = active;
    // While filters are off the button lets every tap through to the search field beneath, from the
    // first moment of its fading out.
    clearFilters_->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    // An earlier fade out may have hidden the button, and it must be visible for the fade in to be
    // seen.
    if (active) clearFilters_->show();
    placeClearFilters();
    clearFiltersFade_->stop();
    // Starting from the current opacity avoids a jump when the direction changes midway: a fade
    // out reversed at 0.4 goes from 0.4 up to 1.
    clearFiltersFade_->setStartValue(clearFilters_->opacity());
    clearFiltersFade_->setEndValue(active ? 1.0 : 0.0);
    clearFiltersFade_->start();
}

void Footer::placeClearFilters()
{
    // Inside the right end of the field, 2 pixels from its top, right and bottom edges.
    const auto width = clearFilters_->sizeHint().width();
    // In a field 400 wide and 48 high, a button 120 wide goes to x = 278 with a height of 44,
    // which its 22-pixel radius rounds fully.
    clearFilters_->setGeometry(search_->width() - width - 2, 2, width, search_->height() - 4);
}

bool Footer::eventFilter(QObject* watched, QEvent* event)
{
    // The button is in no layout, so it has to be moved by hand whenever the field changes size.
    // The event is passed on, and the field still handles it.
    if (watched == search_ && event->type() == QEvent::Resize) placeClearFilters();
    return QFrame::eventFilter(watched, event);
}

void Footer::setInitialSearch(const QString& text)
{
    search_->setText(text);
    search_->setFocus();
}

void Footer::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // On the desktop the search field takes the keyboard when the bar first shows.
    if (!shownOnce_) {
        // Later showings, such as a return to the tab, leave the keyboard where it is.
        shownOnce_ = true;
        search_->setFocus();
    }
}

} // namespace lockwren
