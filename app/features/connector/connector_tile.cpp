/*
 * Builds what an open connector account shows in the credentials list: a card with the partner's
 * address and a connect button. Pressing either one starts connectAtPartner in the background with
 * values captured at construction, so nothing is read back from the account later. The password is
 * held in guarded memory and shared by both handlers.
 */
#include "app/features/connector/connector_tile.h"

#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/tiles.h"
#include "app/features/connector/connector_link_flow.h"
#include "app/features/connector/connector_vault.h"
#include "app/features/credentials/note_card.h"
#include "app/features/internet_account/internet_account_tile.h"
#include "app/features/vault/vault_widgets.h"
#include "core/model/credential_element_state.h"
#include "platform/runtime/fire_and_forget.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace lockwren::app {

ConnectorAccountTileContent::ConnectorAccountTileContent(const ScreenContext& context,
                                                         const ConnectorAccountState& account,
                                                         QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("connectorAccountTileContent"));
    const AppLocalizations& l10n = *context.l10n;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);

    const QString url = QString::fromStdString(account.url());
    auto* shown = plainLabel(this);
    shown->setObjectName(QStringLiteral("connectorAccountUrl"));
    shown->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 700; color: #202124;"));
    shown->setText(url);
    shown->setToolTip(plainToolTip(url));
    shown->setMinimumWidth(40);
    // The ignored horizontal policy drops the label's own text width from the layout, so a long
    // address cannot widen the card. The label takes the space left to it, down to 40 pixels, and
    // the tooltip still gives the address.
    shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QToolButton* connectButton = cardButton(Icon::browser, l10n.connector_account_connect(),
                                            QStringLiteral("connectorConnectButton"), this);
    connectButton->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(connectButton);
    auto* card = new TileCard(makeTileTitle(l10n.connector_account_url()), shown, {connectButton}, this);
    column->addWidget(card);

    // The card's copy of the account, so that a press after the list changed still connects.
    const ScreenContext copy = context;
    const std::string address = account.url();
    const std::string login = account.login();
    // guardPassword wipes and empties the string it receives, so it must be given a local copy.
    // After the next line only the guarded bytes are used, and the handlers own them through the
    // shared pointer.
    std::string password = account.password();
    const std::shared_ptr<const SecretBytes> secret = guardPassword(password);
    const auto connectNow = [copy, address, login, secret] {
        fireAndForget(connectAtPartner(copy, address, login, secret, std::nullopt));
    };
    connect(connectButton, &QToolButton::clicked, this, connectNow);
    connect(card, &TileCard::tapped, this, connectNow);
}

QWidget* connectorAccountTileContent(const ScreenContext& context, const CredentialElementState& element,
                                     QWidget* parent)
{
    // The cast doubles as the type test: any other kind of element yields null, so callers must
    // check before adding the widget to a layout.
    const auto* account = dynamic_cast<const ConnectorAccountState*>(&element);
    if (!account) return nullptr;
    return new ConnectorAccountTileContent(context, *account, parent);
}

} // namespace lockwren::app
