#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

#include "app/components/page_frame.h"
#include "app/routing/screen_context.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5_forgotten_password.h"

namespace lockwren::app {

// The retrieval of a previous-version professional vault's forgotten master password, pushed over
// the current page (it has no location of its own, so it is not in the route table). The vault
// travels in memory with the route.
struct ProVaultResetPasswordV5Route {
    std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault;

    static constexpr const char* kScreen = "ProVaultResetPasswordV5Screen";
};

// A previous-version professional vault whose master password is forgotten: a reset request, then
// the code the server sent, after which the vault's master password is shown.
class ProVaultResetPasswordV5Screen : public PageFrame {
    Q_OBJECT
public:
    ProVaultResetPasswordV5Screen(const ScreenContext& context,
                                  std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault);

private:
    ScreenContext context_;
    std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault_;
};

QWidget* buildPage(const ProVaultResetPasswordV5Route& route, const ScreenContext& context);

// Opens the page over the current one.
void openProVaultResetPasswordV5Page(const ScreenContext& context,
                                     std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault);

} // namespace lockwren::app
