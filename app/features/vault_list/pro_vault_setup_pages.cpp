#include "app/routing/route_pages.h"

#include "app/features/vault_list/pro_vault_setup_screens.h"
#include "app/routing/app_router.h"
#include "core/utils/json_parse.h"

namespace lockwren::app {

QWidget* buildPage(const CreateProVaultRoute& route, const ScreenContext& context)
{
    return new CreateProVaultScreen(context, route.url);
}

QWidget* buildPage(const ProVaultSetupRoute& route, const ScreenContext& context)
{
    // The configuration travels as JSON text in the location: a text that is not one is no page.
    std::optional<ProVaultConfig> config;
    try {
        config = ProVaultConfig::fromJson(parseJson(route.jsonConfig.toStdString(), kMaxReceivedJsonDepth));
    } catch (...) {
        return notFoundPage(context, QStringLiteral("jsonConfig"));
    }
    return new ProVaultSetupScreen(context, route.serverUrl, std::move(*config));
}

QWidget* buildPage(const EmailConfirmationRoute& route, const ScreenContext& context)
{
    return new EmailConfirmationScreen(context, route.proVaultIndex);
}

} // namespace lockwren::app
