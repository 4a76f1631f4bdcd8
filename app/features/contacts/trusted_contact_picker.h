#pragma once

// The dialog that chooses one trusted contact: the contacts tab's neighbours (the shared-vault
// recipients, the forgotten-password block) open it with the contacts they offer.

#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "app/features/contacts/contact_list_providers.h"
#include "app/routing/screen_context.h"

namespace lockwren::app {

// The chosen contact's id; none when the dialog is cancelled or dismissed. OK stays disabled until
// a contact is chosen; none is chosen at first.
QCoro::Task<std::optional<std::string>> showTrustedContactPicker(ScreenContext context,
                                                                 std::vector<Contact> contacts);

} // namespace lockwren::app
