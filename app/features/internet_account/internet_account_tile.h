#pragma once

// What an unfolded internet account shows in the credentials list: its login, password (with its
// history), strength advice, addresses and note, each card copying its value. And the password
// history page, from which a former password is restored.

#include "app/routing/screen_context.h"
#include "app/theme/icons.h"
#include "core/model/strength.h"

#include <QWidget>

#include <functional>
#include <vector>

class QToolButton;

namespace lockwren {
class CredentialElementState;
class InternetAccountState;
class LockWrenCoreSecureClipboard;
class PasswordHistoryEntry;
} // namespace lockwren

namespace lockwren::app {

// The content of an open credential's tile (null when the kind has none here).
using TileContentFactory = std::function<QWidget*(const CredentialElementState& element, QWidget* parent)>;

// An icon button of a tile's card, with its tooltip as accessible name.
QToolButton* cardButton(Icon icon, const QString& tip, const QString& name, QWidget* parent);

// Internet accounts' content in the open vault.
TileContentFactory internetAccountTileContent(ScreenContext context, LockWrenCoreSecureClipboard* clipboard);

class InternetAccountTileContent : public QWidget {
    Q_OBJECT
public:
    InternetAccountTileContent(const ScreenContext& context, const InternetAccountState& account,
                               LockWrenCoreSecureClipboard* clipboard, QWidget* parent = nullptr);

    // The password the card shows (a restored one once restored).
    const QString& shownPassword() const { return password_; }

private:
    void copy(const QString& value, const QString& label, bool sensitive);
    void openHistory();
    void openAddress(const QString& address);

    ScreenContext context_;
    LockWrenCoreSecureClipboard* clipboard_;
    std::string id_;
    QString login_;
    QString password_;
};

// The advice on a password of that strength: its colours, icon and text.
QWidget* makePasswordAdvice(Strength strength, const AppLocalizations& l10n, QWidget* parent);

// The history page: one row per entry, in the order given; the last one cannot be restored.
// `restore` gets the entry's password; without one (an account the user may not change) the page
// offers no restore.
QWidget* makePasswordHistoryPage(const ScreenContext& context,
                                 const std::vector<PasswordHistoryEntry>& entries,
                                 std::function<void(QString password)> restore,
                                 std::function<void(const QString&, const QString&, bool)> copy);

// The date of an entry as the history shows it: the locale's numeric date, then its hours and
// minutes.
QString historyDate(const PasswordHistoryEntry& entry, Language language);

} // namespace lockwren::app
