#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/theme/icons.h"

// The export sources the import screen explains, and how to export saved passwords from each.
namespace lockwren::app {

enum class PasswordManager { chromeDesktop, chromeMobile, brave, safariDesktop, firefox, edge, opera };

// One item of a source's instructions: a paragraph (with an icon at its end for the menu line),
// or a copy button holding a browser-internal address.
struct InstructionItem {
    enum class Kind { paragraph, copyButton };
    Kind kind = Kind::paragraph;
    QString text;
    std::optional<Icon> trailingIcon;
    friend bool operator==(const InstructionItem&, const InstructionItem&) = default;
};

struct PasswordManagerData {
    QString displayName;
    // The asset file the source's picture is drawn from ("chrome.svg").
    QString iconAsset;
    // The side of the picture: 64, or 48 for the pictures drawn with a margin of their own.
    int iconSize = 64;
    std::vector<InstructionItem> instructions;
};

// The address of each browser's own page of saved passwords, as that browser documents it.
inline constexpr auto kChromePasswordsAddress = "chrome://password-manager/settings";
inline constexpr auto kBravePasswordsAddress = "brave://settings/passwords";
inline constexpr auto kFirefoxPasswordsAddress = "about:logins";
inline constexpr auto kEdgePasswordsAddress = "edge://settings/passwords";
inline constexpr auto kOperaPasswordsAddress = "opera://settings/passwords";

// Every source in the order the screen shows them, in the language of `l10n`.
std::vector<std::pair<PasswordManager, PasswordManagerData>>
getPasswordManagersMap(const AppLocalizations& l10n);

// The column names the import recognises, one line each ("- url", ..., "- folder (optional)").
QStringList importColumnLines(const AppLocalizations& l10n);

} // namespace lockwren::app
