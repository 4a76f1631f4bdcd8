/*
 * Holds the content of the import screen's help: for each export source its name, picture and
 * instruction items, and the list of column names. The three small helpers build the kinds of
 * item, and getPasswordManagersMap puts them together in the language it is given. Everything is
 * built anew at each call and returned by value, so nothing here is shared between callers.
 */
#include "app/features/import/password_managers.h"

namespace lockwren::app {
namespace {

InstructionItem paragraph(const QString& text)
{
    return {InstructionItem::Kind::paragraph, text, std::nullopt};
}

// The address is both the text shown and the text copied, so it must stay exact. It is not
// translated, unlike the paragraphs.
InstructionItem address(const char* url)
{
    return {InstructionItem::Kind::copyButton, QString::fromLatin1(url), std::nullopt};
}

// Of kind paragraph, like plain text; the icon alone makes the dialog lay it out as a row.
InstructionItem menuLine(const AppLocalizations& l10n, Icon icon)
{
    return {InstructionItem::Kind::paragraph, l10n.import_credentials_menu_line(), icon};
}

} // namespace

std::vector<std::pair<PasswordManager, PasswordManagerData>>
getPasswordManagersMap(const AppLocalizations& l10n)
{
    using P = PasswordManager;
    // Shared by the desktop and mobile entries, which differ in name and steps only.
    const QString chrome = QStringLiteral("chrome.svg");
    // A list of pairs keeps the order written here, and that order places the cards in the
    // screen's grid.
    return {
        {P::chromeDesktop,
         {QStringLiteral("Chrome (Desktop)"),
          chrome,
          64,
          {paragraph(l10n.import_credentials_chrome_desktop()), address(kChromePasswordsAddress),
           paragraph(l10n.import_credentials_chrome_desktop_export())}}},
        {P::chromeMobile,
         {QStringLiteral("Chrome (Mobile)"),
          chrome,
          64,
          {paragraph(l10n.import_credentials_chrome_mobile()), menuLine(l10n, Icon::moreVert)}}},
        {P::brave,
         {QStringLiteral("Brave"),
          QStringLiteral("brave.svg"),
          48,
          {paragraph(l10n.import_credentials_brave()), address(kBravePasswordsAddress),
           menuLine(l10n, Icon::moreVert)}}},
        {P::safariDesktop,
         {QStringLiteral("Safari (MacOS)"),
          QStringLiteral("safari.svg"),
          64,
          {paragraph(l10n.import_credentials_safari())}}},
        {P::firefox,
         {QStringLiteral("Firefox"),
          QStringLiteral("mozillafirefox.svg"),
          64,
          {paragraph(l10n.import_credentials_firefox()), address(kFirefoxPasswordsAddress),
           menuLine(l10n, Icon::moreHoriz)}}},
        {P::edge,
         {QStringLiteral("Edge"),
          QStringLiteral("edge.svg"),
          64,
          {paragraph(l10n.import_credentials_edge()), address(kEdgePasswordsAddress),
           menuLine(l10n, Icon::moreHoriz)}}},
        {P::opera,
         {QStringLiteral("Opera"),
          QStringLiteral("opera.svg"),
          48,
          {paragraph(l10n.import_credentials_opera()), address(kOperaPasswordsAddress),
           menuLine(l10n, Icon::moreVert)}}},
    };
}

QStringList importColumnLines(const AppLocalizations& l10n)
{
    // Only the word between the brackets is translated; the column names are fixed. In English the
    // fourth line reads "- name (optional)".
    const QString optional = QStringLiteral(" (") + l10n.import_credentials_optional() + QStringLiteral(")");
    return {QStringLiteral("- url"),
            QStringLiteral("- username"),
            QStringLiteral("- password"),
            QStringLiteral("- name") + optional,
            QStringLiteral("- note") + optional,
            QStringLiteral("- folder") + optional};
}

} // namespace lockwren::app
