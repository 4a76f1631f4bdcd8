#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "app/components/page_frame.h"
#include "app/features/platform_name.h"
#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"
#include "core/api/local_persistors/lockwren_files.h"

class QComboBox;
class QLabel;

namespace lockwren::app {

// One entry of the auto-lock drop-down: its label (the same in every language) and its delay.
struct AutoLockChoice {
    const char* label;
    std::int64_t seconds;
};
std::span<const AutoLockChoice> autoLockChoices();

// What the settings of the open vault offer, from what the page reads when it is built.
struct VaultSettingsRows {
    bool rename = false;          // personal vaults only
    bool passwordEnabled = false; // not in compatibility mode
    bool exportEnabled = false;   // not in compatibility mode
    friend bool operator==(const VaultSettingsRows&, const VaultSettingsRows&) = default;
};
VaultSettingsRows vaultSettingsRows(bool isPro, bool compatibilityMode);

// The auto-lock row's title and subtitle keys' texts for the platform.
struct AutoLockTitle {
    QString title;
    std::optional<QString> subtitle;
};
AutoLockTitle autoLockTitle(PlatformName platform, const AppLocalizations& l10n);

// The name the save dialog proposes for an export.
inline constexpr const char* kExportFileName = "LockWren-export.csv";

// Generates the export with `generate`, then, when `stillWanted()` holds once the text is there,
// replaces the file at `path` with it through `save` on a worker: the file is written only once the
// whole text exists, and a failure leaves an existing file as it was. The text is wiped once
// written. Whether the file was written.
QCoro::Task<bool> writeVaultExport(std::function<QCoro::Task<std::string>()> generate, QString path,
                                   FileSaver save, std::function<bool()> stillWanted);

// The settings of the open vault, then the global settings, in one scrolling list.
class VaultSettingsScreen : public PageFrame {
    Q_OBJECT
public:
    explicit VaultSettingsScreen(const ScreenContext& context, QWidget* parent = nullptr);

private:
    QCoro::Task<void> rename();
    QCoro::Task<void> exportData();
    QCoro::Task<void> deleteVault();
    QCoro::Task<void> setAutoLockDelay(std::int64_t seconds);

    ScreenContext context_;
    bool isPro_ = false;
    int vaultIndex_ = -1;
    bool exportAllowed_ = true;
    QLabel* heading_ = nullptr;
    QComboBox* autoLock_ = nullptr;
};

QWidget* buildPage(const VaultSettingsRoute& route, const ScreenContext& context);

} // namespace lockwren::app
