#pragma once

#include "core/model/events/lockwren_event.h"

#include <span>
#include <string>

namespace lockwren {

struct PersoVaultStateBuilder;

// Applies one personal shared vault's events (accepted by index, then its queue) into the
// unlocked state under construction, after every personal event: its elements under ids prefixed
// with "<sharedVaultId>/", its root folder "<sharedVaultId>/0_0" in the personal folder that holds
// it (none for a one-element shared vault), and its name and recipients in `sharedVaults` when the
// personal log knows it. A kind that a shared vault cannot hold is passed over and recorded as
// skipped.
void applyShareVaultEvents(PersoVaultStateBuilder& state, const std::string& sharedVaultId,
                           std::span<const LockWrenEvent> events);

// "<sharedVaultId>/<id>".
std::string prefixedId(const std::string& sharedVaultId, const std::string& id);

} // namespace lockwren
