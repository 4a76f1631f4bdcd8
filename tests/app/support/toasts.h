#pragma once

// The toasts a shell shows, as tests see them: which came after a given moment.

#include "app/components/lockwren_notifications.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <vector>

namespace lockwren::testing {

// The toasts on show, held by guarded pointers: a toast deleted since reads null, so a new toast the
// allocator makes at its address is never taken for it.
using ToastsShown = std::vector<QPointer<app::LockWrenToast>>;

inline ToastsShown toastsShown(const app::LockWrenNotifications& notifications)
{
    const auto now = notifications.shownToasts();
    return ToastsShown(now.begin(), now.end());
}

// The texts of the toasts on show now that were not among `before`, in their order.
inline std::vector<QString> toastsSince(const app::LockWrenNotifications& notifications,
                                        const ToastsShown& before)
{
    std::vector<QString> texts;
    for (app::LockWrenToast* toast : notifications.shownToasts())
        if (std::none_of(before.begin(), before.end(), [toast](const auto& old) { return old == toast; }))
            texts.push_back(toast->message());
    return texts;
}

} // namespace lockwren::testing
