#pragma once

// What an unfolded internet account shows in the autofill account list: its login (shown, not
// copied), the advice on its password, and the button that hands the login and password to the
// application that asked for them.

#include "app/features/internet_account/internet_account_tile.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <string>

namespace lockwren::app {

// Hands the login, password and name of the chosen account to the asking application; true when
// it took them.
using AutofillAnswer =
    std::function<QCoro::Task<bool>(std::string login, std::string password, std::string name)>;

class AutofillAccountTileContent : public QWidget {
    Q_OBJECT
public:
    AutofillAccountTileContent(const ScreenContext& context, const InternetAccountState& account,
                               AutofillAnswer answer, QWidget* parent = nullptr);
    ~AutofillAccountTileContent() override;

    // Sends the account's credentials under the loading overlay. Once accepted the overlay stays
    // (the platform closes the autofill screen); a refusal or a failure takes it down and says so.
    void fill();

private:
    ScreenContext context_;
    AutofillAnswer answer_;
    std::string login_;
    std::string password_;
    std::string name_;
};

// Internet accounts' content in the autofill account list, answering through the platform's
// autofill channel (`androidAutofillChannelProvider`).
TileContentFactory autofillTileContent(ScreenContext context);

} // namespace lockwren::app
