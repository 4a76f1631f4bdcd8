#pragma once

// The bottom bar of the credential and payment tabs: the search field (its callback waits for a
// 200 ms pause in typing), the "Clear filters" button while filters are active, extra actions and
// the add menu.

#include <QFrame>
#include <QTimer>
#include <functional>

#include "app/l10n/app_localizations.h"
#include "app/theme/icons.h"

class QLineEdit;
class QPushButton;
class QToolButton;

namespace lockwren {

// One entry of the add menu.
struct SpeedDialChild {
    QString label;
    Icon icon;
    std::function<void()> onTap;
};

struct FooterOptions {
    bool readOnly = false;
    QString initialSearch;
    std::function<void(const QString&)> onSearch;
    std::function<void()> onClearFilters;
    std::vector<SpeedDialChild> addEntries;
    QList<QWidget*> extraActions;
    bool filtersActive = false;
    bool hideAddMenu = false;
};

class Footer : public QFrame {
public:
    static constexpr int kSearchDelayMs = 200;

    Footer(const AppLocalizations& l10n, FooterOptions options, QWidget* parent = nullptr);

    void setFiltersActive(bool active);
    void setInitialSearch(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openAddMenu();
    void placeClearFilters();

    FooterOptions options_;
    QLineEdit* search_;
    QPushButton* clearFilters_;
    QToolButton* add_ = nullptr;
    QTimer searchTimer_;
};

} // namespace lockwren
