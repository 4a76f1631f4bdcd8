#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include "app/features/v5-migration/v5_vault_list_providers.h"
#include "app/routing/screen_context.h"

class QVBoxLayout;

namespace lockwren::app {

// The vaults of the previous major version still to migrate. The personal ones are migrated (with
// their master password, or without one when they had none, after offering to export their
// documents) or deleted from here; where the
// previous version's keychain items are missing, the page gives instructions instead.
class MigrateFromV5Screen : public QWidget {
    Q_OBJECT
public:
    explicit MigrateFromV5Screen(const ScreenContext& context, QWidget* parent = nullptr);

private:
    void refresh();
    void replaceBody(QWidget* body);
    QWidget* instructionsBody();
    QWidget* listBody(const MigrationScreenEntries& entries);
    QWidget* personalList(const std::vector<PersoVaultPublicDescriptionV5>& entries);
    QCoro::Task<void> checkKeychain();
    QCoro::Task<void> migrate(PersoVaultPublicDescriptionV5 entry);
    QCoro::Task<void> remove(PersoVaultPublicDescriptionV5 entry);

    ScreenContext context_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    // The keychain check has answered, and what it answered.
    bool checkDone_ = false;
    bool missingKeychainItem_ = false;
};

} // namespace lockwren::app
