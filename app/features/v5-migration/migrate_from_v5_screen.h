#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include "app/components/page_frame.h"
#include "app/features/v5-migration/v5_vault_list_providers.h"
#include "app/routing/screen_context.h"

namespace lockwren::app {

// The vaults of the previous major version still to migrate. The personal ones are migrated (with
// their master password, or without one when they had none, after offering to export their
// documents) or deleted from here; where the previous version's keychain items are missing, the
// page gives instructions instead. Once the keychain check has answered, a help card across the
// bottom writes to the support address.
class MigrateFromV5Screen : public PageFrame {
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
    QWidget* body_ = nullptr;
    QWidget* helpCard_ = nullptr;
    // The keychain check has answered, and what it answered.
    bool checkDone_ = false;
    bool missingKeychainItem_ = false;
};

} // namespace lockwren::app
