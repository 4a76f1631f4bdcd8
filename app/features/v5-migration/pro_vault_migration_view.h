#pragma once

#include <QString>
#include <QWidget>

#include <vector>

#include "app/routing/screen_context.h"
#include "core/migrations/from_v5_to_v6/vault_description_v5.h"

class QPushButton;

namespace lockwren::app {

// How messages name a previous-version professional vault: "<organisation> - <e-mail address>".
QString proVaultV5Name(const ProVaultPublicDescriptionV5& vault);

// One previous-version professional vault of the migration screen: its badge, organisation and
// address, and its three actions. Delete removes it from this device; "Open (read only)" shows it on
// the vault screen without migrating it; Migrate moves the device and the data to the current
// version. Both of the last authenticate on the previous version's server with the password kept
// behind biometry, or else with the one the user types. Each action works on a vault object of its
// own; the row keeps nothing else.
class ProVaultToMigrate : public QWidget {
    Q_OBJECT
public:
    ProVaultToMigrate(const ScreenContext& context, ProVaultPublicDescriptionV5 vault,
                      QWidget* parent = nullptr);

    const ProVaultPublicDescriptionV5& vault() const { return vault_; }
    QPushButton* migrateButton() const { return migrate_; }

private:
    ScreenContext context_;
    ProVaultPublicDescriptionV5 vault_;
    QPushButton* migrate_ = nullptr;
};

// The professional tab of the migration screen: the vaults still to (re)migrate, in list order. It
// is built again from the screen's list whenever that list changes.
class ProVaultMigrationView : public QWidget {
    Q_OBJECT
public:
    ProVaultMigrationView(const ScreenContext& context,
                          const std::vector<ProVaultPublicDescriptionV5>& vaults, QWidget* parent = nullptr);

    // The first row's Migrate button (none without rows): where the keyboard lands.
    QWidget* firstControl() const { return first_; }

private:
    QWidget* first_ = nullptr;
};

} // namespace lockwren::app
