#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

#include "app/components/lists/keyed_list_model.h"
#include "app/features/devices/device_status_providers.h"
#include "app/l10n/app_localizations.h"
#include "core/exceptions/lockwren_core_exception.h"

// The rows of the devices tab, made from values only.
namespace lockwren::app {

QDateTime toQDateTime(const DateTime& moment);
// The locale's short numeric year-month-day form.
QString shortDate(const DateTime& moment, const AppLocalizations& l10n);

// A personal device's row: its status lines, or "Missing status" while there is none; this
// device's row has the current suffix and no menu.
KeyedRow persoDeviceRow(const Device& device, const DeviceStatus* status, bool current, const QDateTime& now,
                        const AppLocalizations& l10n);
// A professional device's row: its four lines, the current suffix on this device's; every row has its
// menu.
KeyedRow proDeviceRow(const ProAuthorizedDevice& device, bool current, const AppLocalizations& l10n);

// What the revocation error of a personal device says after the name: the failure's own detail,
// else (a failure that holds none, or only a call stack) its translated message.
QString revocationDetail(const LockWrenCoreException& failure, const QString& translated);

} // namespace lockwren::app
