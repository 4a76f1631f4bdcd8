/*
 * Derives a recipient's row menu from four role flags, and the only-owner flag from a count of
 * owners.
 */
#include "app/features/shared_vault/recipient_menu.h"

namespace lockwren::app {

std::vector<RecipientMenuEntry> recipientMenu(const RecipientRoles& roles)
{
    std::vector<RecipientMenuEntry> entries;
    if (roles.iAmOwner) {
        if (roles.rowIsOwner)
            entries.push_back({RecipientAction::makeNotOwner, !roles.iAmOnlyOwner, false});
        else
            entries.push_back({RecipientAction::makeOwner, true, false});
        if (!roles.rowIsMine) entries.push_back({RecipientAction::exclude, true, true});
    }
    // On the only owner's own row this yields makeNotOwner and leave, both disabled, with a
    // divider between.
    if (roles.rowIsMine) entries.push_back({RecipientAction::leave, !roles.iAmOnlyOwner, roles.iAmOwner});
    return entries;
}

bool isOnlyOwner(bool iAmOwner, int owners)
{
    return iAmOwner && owners == 1;
}

} // namespace lockwren::app
