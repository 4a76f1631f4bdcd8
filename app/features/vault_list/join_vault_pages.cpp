/*
 * Builds the screen for each of two routes by overload; pairing hands on the route's optional
 * code, recovery takes none.
 */
#include "app/routing/route_pages.h"

#include "app/features/vault_list/join_vault_screens.h"

namespace lockwren::app {

QWidget* buildPage(const VaultPairingRoute& route, const ScreenContext& context)
{
    return new VaultPairingScreen(context, route.code);
}

QWidget* buildPage(const RecoverVaultRoute&, const ScreenContext& context)
{
    return new RecoverVaultScreen(context);
}

} // namespace lockwren::app
