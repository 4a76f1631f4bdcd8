#include "app/features/v5-migration/pro_vault_reset_password_v5_screen.h"

#include <utility>

#include "app/routing/app_router.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

ProVaultResetPasswordV5Screen::ProVaultResetPasswordV5Screen(
    const ScreenContext& context, std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault)
    : PageFrame(QStringLiteral("ProVaultResetPasswordV5Screen"), Look::vault), context_(context),
      vault_(std::move(vault))
{}

QWidget* buildPage(const ProVaultResetPasswordV5Route& route, const ScreenContext& context)
{
    return new ProVaultResetPasswordV5Screen(context, route.vault);
}

void openProVaultResetPasswordV5Page(const ScreenContext& context,
                                     std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault)
{
    fireAndForget(push(ProVaultResetPasswordV5Route{std::move(vault)}, context));
}

} // namespace lockwren::app
