#pragma once

#include <QFrame>

#include "app/l10n/app_localizations.h"

namespace lockwren::app {

// The card across the bottom of the migration screen: "If you need any help, contact us..." in bold
// over the support address, underlined, on the warning colour. The whole card is one button: a
// click, Enter or Space emits `activated`.
class MigrationHelpCard : public QFrame {
    Q_OBJECT
public:
    explicit MigrationHelpCard(const AppLocalizations& l10n, QWidget* parent = nullptr);

Q_SIGNALS:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace lockwren::app
