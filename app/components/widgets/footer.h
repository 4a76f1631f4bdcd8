#pragma once

// The bottom bar of the credential and payment tabs: the search field (its callback waits for a
// 200 ms pause in typing), the "Clear filters" button while filters are active, extra actions and
// the add menu.

#include <QFrame>
#include <QTimer>
#include <functional>

#include "app/components/widgets/speed_dial.h"
#include "app/l10n/app_localizations.h"

#include <QPushButton>

class QLineEdit;
class QPropertyAnimation;

namespace lockwren {

// A push button drawn at an opacity of its own (0 to 1), for fading. The painter carries the opacity:
// a graphics effect on the button would not be drawn inside the footer, which already has one (its
// shadow), since Qt does not nest graphics effects.
class FadingButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    using QPushButton::QPushButton;

    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal opacity_ = 1.0;
};

struct FooterOptions {
    bool readOnly = false;
    QString initialSearch;
    std::function<void(const QString&)> onSearch;
    std::function<void()> onClearFilters;
    std::vector<SpeedDialChild> addEntries;
    ObservableFlag* addMenuOpen = nullptr; // shared with the screen; the footer makes one when none
    QList<QWidget*> extraActions;
    bool filtersActive = false;
    bool hideAddMenu = false;
};

class Footer : public QFrame {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 200;
    static constexpr int kClearFiltersFadeMs = 100;

    Footer(const AppLocalizations& l10n, FooterOptions options, QWidget* parent = nullptr);

    void setFiltersActive(bool active);
    void setInitialSearch(const QString& text);

    SpeedDial* addMenu() const { return add_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeClearFilters();

    FooterOptions options_;
    QLineEdit* search_;
    FadingButton* clearFilters_;
    QPropertyAnimation* clearFiltersFade_;
    SpeedDial* add_ = nullptr;
    bool shownOnce_ = false;
    QTimer searchTimer_;
};

} // namespace lockwren
