#pragma once

#include <QCoro/QCoroTask>

#include <functional>

#include "app/components/dialogs.h"
#include "app/features/app_update/app_update_check.h"
#include "app/features/platform_name.h"

namespace lockwren::app {

// The page that the update button opens on `platform`: the store's page, or the maker's download
// page on Windows outside the store and on Linux, where the application cannot update itself.
QString appUpdatePageUrl(PlatformName platform, bool isStoreApp);

// What the update button does: opens the update page of the running platform.
using UpdateAction = std::function<void()>;
UpdateAction openUpdatePageAction(PlatformName platform, std::function<bool()> isStoreApp);

// The update dialog; completes when it closes. A blocking one has no "later", and neither a click
// outside nor the system back closes it: only updating ends it.
QCoro::Task<void> showAppUpdateDialog(DialogContext context, AppUpdateVerdict verdict,
                                      UpdateAction onUpdatePressed);

} // namespace lockwren::app
