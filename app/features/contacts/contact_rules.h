#pragma once

// The decisions of the contact screens, over values: the danger tiles, a row's lines and menu, the
// name checks, the invitation's link, QR texts and message, and the expiry as shown.

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "app/features/contacts/contact_list_providers.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/icons.h"
#include "core/utils/date_time.h"

namespace lockwren {
class PersoVaultStateUnlocked;
}

namespace lockwren::app {

// The orange tiles of the contacts tab: nobody holds a backup of the vault's data; the vault has a
// master password and nobody holds a backup of it.
struct ContactDangers {
    bool noDataBackup = false;
    bool noMasterPasswordBackup = false;
    friend bool operator==(const ContactDangers&, const ContactDangers&) = default;
};
ContactDangers contactDangers(const std::vector<Contact>& contacts, bool hasPassword);

// The contacts of `state` that may still be invited into the personal shared vault holding
// `elementId`: those whose vault is no recipient's (a pending contact has no vault yet, so it is
// invitable). std::invalid_argument when no shared vault of the state holds the element.
std::vector<Contact> invitableContacts(const PersoVaultStateUnlocked& state, const std::string& elementId);

// One line of a row's subtitle; the backups are indented under their heading.
struct ContactLine {
    QString text;
    bool indented = false;
    friend bool operator==(const ContactLine&, const ContactLine&) = default;
};
std::vector<ContactLine> contactLines(const Contact& contact, const AppLocalizations& l10n);

enum class ContactTileAction {
    initDataBackup,
    cancelDataBackup,
    cancelMasterPasswordBackup,
    generateDataBackupCode,
    generateMasterPasswordBackupCode,
    reinvite,
    edit,
    remove,
    giveBackupOfMyMasterPassword,
};

// One entry of a row's menu: an action, a disabled heading, or a separator.
struct ContactMenuEntry {
    enum class Kind { action, heading, separator };
    Kind kind = Kind::action;
    std::optional<ContactTileAction> action;
    QString text;
    std::optional<Icon> icon;
    bool danger = false;
};
std::vector<ContactMenuEntry> contactMenu(const Contact& contact, const AppLocalizations& l10n);

// The check of a contact's local name: "This field is required" when empty, "Name already taken"
// when another contact has exactly this name (the initial name, when the screen was opened with
// one, stays allowed).
std::optional<QString> contactNameError(const QString& name, const std::vector<Contact>& contacts,
                                        const AppLocalizations& l10n,
                                        const std::optional<QString>& initialName = std::nullopt);

// What the QR codes carry.
QString invitationQrText(const QString& code);
QString dataRecoveryQrText(const QString& code);
QString passwordRecoveryQrText(const QString& code);

// The link of an invitation message: `webOrigin` + "/contact-protocol?name=" + the display name and
// "&code=" + the code, each value encoded as a URI component (so that "&", "#" or "+" in a name
// stay in the name).
QString invitationLink(const QString& webOrigin, const QString& displayName, const QString& code);

// The expiry as received (no time-zone conversion): the numeric date of the interface language
// (month/day/year in English, day/month/year in French) and the 24-hour time.
struct ExpiryTexts {
    QString date;
    QString time;
    friend bool operator==(const ExpiryTexts&, const ExpiryTexts&) = default;
};
ExpiryTexts expiryTexts(const DateTime& expiry, Language language);

// The invitation message the inviter can send.
QString invitationMessage(const QString& link, const DateTime& expiry, const AppLocalizations& l10n);

} // namespace lockwren::app
