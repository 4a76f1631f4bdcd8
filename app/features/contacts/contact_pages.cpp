/*
 * Turns each contact route into the screen that shows it, the overload being picked by the route's
 * type. The naming route carries only a relationship id, which is exchanged here for the
 * invitation that the scan screen left in pendingContactInvitationProvider; the others need
 * nothing beyond the route and the context. The two recovery routes share one screen and differ by
 * RecoveryCodeKind.
 */
#include "app/routing/route_pages.h"

#include "app/features/contacts/contact_code_screens.h"
#include "app/features/contacts/new_contact_screens.h"
#include "app/features/links/link_pages.h"

namespace lockwren::app {

QWidget* buildPage(const ContactCreationRoute& route, const ScreenContext& context)
{
    return new NewContactScreen(context, route.initialName);
}

QWidget* buildPage(const ContactInvitationRoute& route, const ScreenContext& context)
{
    return new NewContactQRScreen(context, route);
}

QWidget* buildPage(const NewContactScanRoute&, const ScreenContext& context)
{
    return new NewContactScanScreen(context);
}

QWidget* buildPage(const NewContactSetNameRoute& route, const ScreenContext& context)
{
    // The invitation waits in memory under its relationship id; without it (a location opened again
    // after the invitation was used) the screen has nothing to accept.
    auto invitation = context.container->read(pendingContactInvitationProvider)->take(route.contactData);
    auto* screen =
        new NewContactSetNameScreen(context, invitation ? std::move(*invitation) : TrustedContactData{});
    // Moving the value out leaves the optional engaged, and a moved-from short string may still
    // hold its characters, so what remains is wiped too.
    if (invitation) links::wipeContactData(*invitation);
    return screen;
}

QWidget* buildPage(const ContactBackupToRestoreRoute& route, const ScreenContext& context)
{
    return new ContactRecoveryCodeScreen(context, RecoveryCodeKind::data, route.code, route.name,
                                         route.expiryDate);
}

QWidget* buildPage(const ContactMasterPasswordToRestoreRoute& route, const ScreenContext& context)
{
    return new ContactRecoveryCodeScreen(context, RecoveryCodeKind::masterPassword, route.code, route.name,
                                         route.expiryDate);
}

} // namespace lockwren::app
