/*
 * Overload resolution on the route's type picks the screen to build; each call allocates a new
 * page, and only the list and vault routes hand values on to theirs.
 */
#include "app/routing/route_pages.h"

#include "app/features/vault/vault_screen.h"
#include "app/features/vault_list/create_vault_screens.h"
#include "app/features/vault_list/vault_list_screen.h"

namespace lockwren::app {

QWidget* buildPage(const VaultListRoute& route, const ScreenContext& context)
{
    return new VaultListScreen(context, route.initialProVaultIndex);
}

QWidget* buildPage(const CreateVaultRoute&, const ScreenContext& context)
{
    return new CreateVaultScreen(context);
}

QWidget* buildPage(const CreatePersoVaultRoute&, const ScreenContext& context)
{
    return new CreatePersoVaultScreen(context);
}

QWidget* buildPage(const CreateVirginVaultRoute&, const ScreenContext& context)
{
    return new CreateVirginVaultScreen(context);
}

QWidget* buildPage(const VaultRoute& route, const ScreenContext& context)
{
    // No vault index is passed: the constructor reads currentVaultProvider, so the open vault must
    // be recorded there before this call.
    return new VaultScreen(context, route.shouldPromptPasswordSetup, route.isPairing);
}

} // namespace lockwren::app
