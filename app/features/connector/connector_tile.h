#pragma once

// What an open connector account shows in the credentials list: the partner's address, and a
// Connect action (the card or its button) that logs the user in at the partner in the browser.

#include "app/routing/screen_context.h"

#include <QWidget>

namespace lockwren {
class ConnectorAccountState;
class CredentialElementState;
} // namespace lockwren

namespace lockwren::app {

class ConnectorAccountTileContent : public QWidget {
    Q_OBJECT
public:
    ConnectorAccountTileContent(const ScreenContext& context, const ConnectorAccountState& account,
                                QWidget* parent = nullptr);
};

// The content for a connector account (null for any other element).
QWidget* connectorAccountTileContent(const ScreenContext& context, const CredentialElementState& element,
                                     QWidget* parent);

} // namespace lockwren::app
