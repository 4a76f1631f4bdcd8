#pragma once

// The strength bar at the top of the credentials tab and the filter sheet that edits the tab's
// filter. Both read the counts of the open vault's lists; the sheet keeps no state of its own.

#include "app/features/credentials/credential_lists_state.h"
#include "app/features/credentials/strength_statistics.h"
#include "app/routing/screen_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace lockwren::app {

// A bar 4 pixels high, weak then medium then strong, each part as wide as its weight; each part
// has its count's tooltip. Hidden while no account is counted.
class ShieldStatistics : public QWidget {
    Q_OBJECT
public:
    ShieldStatistics(CredentialListsState& lists, const AppLocalizations& l10n, QWidget* parent = nullptr);

    const std::vector<StrengthBarPart>& parts() const { return parts_; }
    // Where each part is drawn, in the order of `parts()`.
    std::vector<QRect> partRects() const;
    void refresh();

    QSize sizeHint() const override { return {200, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<CredentialListsState> lists_;
    const AppLocalizations& l10n_;
    std::vector<StrengthBarPart> parts_;
};

// Opens the filter sheet over the window; completes when it is closed. Every change applies to
// `filter` at once.
QCoro::Task<void> showCredentialFilterSheet(ScreenContext context, QPointer<CredentialFilterState> filter,
                                            QPointer<CredentialListsState> lists);

} // namespace lockwren::app
