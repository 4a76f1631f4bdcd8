/*
 * Builds the application's look from the colour constants: one palette, one default font and one
 * long style sheet. applyTheme sets all three on the application, after the focus look is
 * installed. styleSheet joins four blocks of rules, from the generic widget types down to single
 * widgets, so a later block wins over an earlier one of equal specificity. Widgets choose their
 * look through object names and dynamic properties that the selectors match, not through calls
 * into this code. vaultButtonStyle stands apart: its result goes on one button rather than on the
 * application.
 */
#include "app/theme/theme.h"

#include <QApplication>
#include <QPalette>

#include "app/theme/focus_look.h"

namespace lockwren::theme {

// Looks up the pixel size and weight of a style and puts them on the shared family. A new
// TextStyle needs its own case here, or it silently gets the fallback after the switch. For
// example, titleLarge gives 22 pixels at Medium weight.
QFont font(TextStyle style)
{
    // Size and weight travel together, so a case cannot set one and forget the other.
    struct Spec {
        int pixelSize;
        QFont::Weight weight;
    };
    // The lambda is called on the spot, which lets `spec` be const although a switch chooses it;
    // each case returns, so none can fall through into the next.
    const auto spec = [style]() -> Spec {
        // There is no default label, so a compiler that checks enum switches can report a style
        // left out here.
        switch (style) {
        case TextStyle::displayLarge:
            return {104, QFont::Light};
        case TextStyle::displayMedium:
            return {65, QFont::Light};
        case TextStyle::displaySmall:
            return {52, QFont::Normal};
        case TextStyle::headlineMedium:
            return {37, QFont::Normal};
        case TextStyle::headlineSmall:
            return {26, QFont::Normal};
        case TextStyle::titleLarge:
            return {22, QFont::Medium};
        case TextStyle::titleMedium:
            return {17, QFont::Normal};
        case TextStyle::titleSmall:
            return {15, QFont::Medium};
        case TextStyle::bodyLarge:
            return {17, QFont::Normal};
        case TextStyle::bodyMedium:
            return {15, QFont::Normal};
        case TextStyle::bodySmall:
            return {13, QFont::Normal};
        case TextStyle::labelLarge:
            return {15, QFont::Medium};
        case TextStyle::labelSmall:
            return {11, QFont::Normal};
        }
        // Reached only by a value outside the cases above; it gets the same look as bodyMedium.
        return {15, QFont::Normal};
    }();
    QFont f(QString::fromLatin1(kFontFamily));
    // A pixel size does not change with the screen's logical DPI, as a point size would.
    f.setPixelSize(spec.pixelSize);
    f.setWeight(spec.weight);
    return f;
}

namespace {

// The pages' looks, matched by the properties the page frame sets (app/components/page_frame.h): a
// page's background, its bar, its back control and title, and the rules of the vault screens, which
// hold only inside a vault page.
QString pageRules()
{
    // The arguments fill %1 to %5 in ascending order of the numbers present, so each number must
    // stay in use. Here %3 occurs once, in the focused vault field: without that rule, %4 would
    // receive `secondary` instead of `surface`. Eight-digit colours start with their alpha:
    // #142C5384 is the primary colour at 20/255, about 8 percent. The transparent border of the
    // set-up card reserves its 2 pixels, so selecting the card recolours the edge without moving
    // the contents. A property changed after a widget is polished shows only once its style is
    // recomputed.
    return QStringLiteral(R"css(
QWidget[pageLook="plain"], QWidget[pageLook="vault"] { background: white; }
QWidget[pageLook="quiet"] { background: #F4F6F9; }
QWidget[appBar="filled"] { background: %4; }
QToolButton[backControl="true"] { border: none; border-radius: 20px; background: transparent; }
QToolButton[backControl="true"]:hover { background: #142C5384; }
QToolButton[backControl="true"]:pressed { background: #292C5384; }
QLabel[pageTitle="true"] { font-size: 20px; font-weight: 600; padding: 8px 8px 8px 4px; }
QWidget[pageLook="quiet"] QLabel[pageTitle="true"] { font-size: 22px; padding: 0; }
QWidget[pageLook="quiet"] QLabel[pageNote="true"] { font-size: 15px; color: #4A4A4A; }
QWidget[pageLook="quiet"] QLabel[pageDetail="true"] { font-size: 13px; color: #6B6B6B; }
QWidget[pageLook="vault"] QLabel[heading="true"] { font-size: 22px; font-weight: 600; color: %2; }
QWidget[pageLook="vault"] QLabel[section="true"] { font-size: 17px; font-weight: 600; }
QWidget[pageLook="vault"] QLineEdit[vaultField="true"] { font-size: 15px; padding: 6px; border: none;
  border-bottom: 2px solid %2; background: #F5F5F5; }
QWidget[pageLook="vault"] QLineEdit[vaultField="true"]:focus { border-bottom: 2px solid %3; }
QWidget[pageLook="vault"] QFrame#setupCard { background: %4; border-radius: 8px;
  border: 2px solid transparent; }
QWidget[pageLook="vault"] QFrame#setupCard[selected="true"] { border: 2px solid %2; }
QWidget[pageLook="vault"] QLabel#choiceLabel { background: %2; color: white; font-weight: bold;
  font-size: 12px; padding: 2px 6px; border-radius: 4px; }
QWidget[pageLook="vault"] QLabel#choiceLabel[pro="true"] { background: %1; }
QWidget[pageLook="vault"] QPushButton[sourceCard="true"] { background: %4; border-radius: 8px; padding: 0;
  min-height: 160px; max-height: 160px; }
QLabel#scanMessage { color: #B00020; background: white; padding: 4px; }
QFrame[helpCard="true"] { background: %1; border: 2px solid %1; }
QFrame[helpCard="true"]:focus { border: 2px solid %2; }
QFrame[helpCard="true"] QLabel { color: black; }
QWidget[pageLook="vault"] QLabel[tone="error"] { color: %5; }
QWidget[pageLook="vault"] QPushButton[flat="true"][tone="error"] { color: %5; }
QWidget[pageLook="vault"] QLabel[warningTile="true"] { background: %1; padding: 12px; border-radius: 4px; }
)css")
        .arg(orange.name(), primary.name(), secondary.name(), surface.name(), error.name());
}

// The looks of widgets built per item or once per page (vault tiles, suggestion buttons, field
// lines), matched by object names or properties. A rule moved here from a widget's own style sheet
// is at least as specific as every generic rule above that it must override (an object name, or a
// property with the type).
QString widgetRules()
{
    // The numbering differs from pageRules: %4 is the darkened orange here and `surface` there, so
    // a rule moved between the two needs its numbers changed. %1 to %7 must all stay in use, for
    // the same reason as there. Labels inside coloured tiles and buttons need their own colour
    // rule, because the generic QWidget rule matches them directly and would paint their text in
    // the primary colour. The `min-height: 0` of a generated row likewise cancels the 36 pixels
    // that every push button gets from the generic rules.
    return QStringLiteral(R"css(
QWidget#versionWithHiddenActions { border: 1px solid transparent; border-radius: 4px; }
QWidget#versionWithHiddenActions:focus { border-color: %1; }
QWidget#versionWithHiddenActions QLabel#duplicatedVaultsMessage { font-size: 12px; color: %2; }
QWidget#versionWithHiddenActions QLabel#versionLine { font-size: 12px; color: #6B6B6B; }
QPushButton[vaultTile="perso"], QPushButton[vaultTile="pro"] { color: white; border: none; border-radius: 22px;
  min-height: 45px; font-size: 15px; font-weight: 600; }
QPushButton[vaultTile="perso"] { background: %2; }
QPushButton[vaultTile="perso"]:pressed { background: %3; }
QPushButton[vaultTile="pro"] { background: %1; }
QPushButton[vaultTile="pro"]:pressed { background: %4; }
QPushButton[vaultTile="pro"] QLabel, QPushButton[vaultTile="perso"] QLabel { color: white; background: transparent; }
QPushButton[vaultTile="pro"] QLabel#proBadge { font-weight: bold; font-size: 12px; }
QPushButton[vaultTile="pro"] QLabel#vaultName, QPushButton[vaultTile="perso"] QLabel#vaultName { font-weight: 600; }
QPushButton[vaultTile="pro"] QLabel#vaultEmail { font-size: 11px; }
QToolButton#vaultMenuButton { background: transparent; border: none; }
QToolButton#vaultMenuButton::menu-indicator { image: none; }
QMenu#vaultMenu::item { color: %5; min-height: 48px; padding: 0 24px 0 8px; }
QMenu#vaultMenu::item:selected { background: #14000000; }
QToolButton#globalSettingsButton { border-radius: 18px; padding: 6px; }
QPushButton#migrateButton[flat="true"] { text-decoration: underline; color: %2; }
QLabel[fieldError="true"] { color: %5; font-size: 12px; }
QFrame[divider="true"] { color: #DDDDDD; }
QLabel[settingTitle="true"] { font-size: 15px; color: #202124; }
QPushButton[settingRow="true"] { border: none; }
QPushButton[settingRow="true"]:hover, QPushButton[settingRow="true"]:focus { background: #10000000; }
QPushButton[settingLink="true"] { font-weight: 700; text-decoration: underline; border: none; color: %2;
  padding: 4px; }
QPushButton[settingLink="true"]:focus { background: #10000000; }
QLabel#settingsVersion, QLabel#deviceUuidTileValue { color: #6B6B6B; }
QWidget#privacyPolicyTile:focus { background: #10000000; }
QListView[onPage="true"] { background: transparent; }
QPushButton#addUsersButton { background: %7; color: white; border: none; border-radius: 24px;
  padding: 12px 20px; }
QPushButton#generateCodeButton { background: %7; color: white; border: none; border-radius: 18px;
  padding: 10px 20px; }
QLabel#pairingCodeText { font-size: 18pt; }
QPushButton[suggestion="true"] { font-size: 12px; color: white; padding: 4px 10px; }
QFrame#passiveCard { background: #F0F0F0; border-radius: 12px; }
QFrame#passiveCard QLabel#passiveCardTitle { font-weight: 600; color: #2C5384; background: transparent; }
QFrame#passiveCard QLabel#passiveCardValue { color: #202124; background: transparent; }
QLabel#proVaultLabel { color: white; background: #F6A400; border-radius: 4px; padding: 4px; }
QToolButton[segment="disabled"] { border: none; background: transparent; }
QToolButton[segment="plain"] { border: none; border-radius: 8px; background: %6; }
QToolButton[segment="selected"] { border: none; border-radius: 8px; background: %2; }
QToolButton[segment="plain"]:focus, QToolButton[segment="selected"]:focus { background: rgba(44, 83, 132, 77); }
QLabel[vaultHeader="proTitle"] { font-size: 18px; font-weight: 600; }
QLabel[vaultHeader="proEmail"] { font-size: 12px; }
QLabel[vaultHeader="title"] { font-size: 20px; font-weight: 600; }
QToolButton[vaultHeaderButton="true"] { border: none; padding: 6px; border-radius: 18px; }
QToolButton[vaultHeaderButton="true"]:disabled { background: transparent; }
QFrame#emergencyBanner { background: %5; border-radius: 4px; }
QFrame#emergencyBanner QScrollArea#emergencyBannerBody { background: transparent; }
QFrame#emergencyBanner QWidget#emergencyBannerInner, QFrame#emergencyBanner QWidget#emergencyBannerInner QWidget {
  background: transparent; }
QFrame#emergencyBanner QLabel#emergencyBannerText { color: #E0E0E0; font-size: 14px; }
QFrame#emergencyBanner QPushButton#emergencyBannerLink { color: white; font-weight: 700; font-size: 14px;
  text-align: left; border: none; padding: 0; background: transparent; }
QFrame#emergencyBanner QPushButton#emergencyBannerLink:focus { text-decoration: underline; }
QFrame#emergencyBanner QPushButton#emergencyBannerLabel { color: white; font-weight: 600; border: none;
  background: transparent; padding: 4px; }
QFrame#emergencyBanner QToolButton#emergencyBannerToggle { color: white; border: none; background: transparent; }
QFrame#emergencyBanner QToolButton#emergencyBannerToggle:focus { background: #33FFFFFF; border-radius: 4px; }
QFrame#passwordDialog { background: white; border-radius: 4px; }
QFrame#passwordGeneratorSheet { background: white; border-radius: 4px; }
QFrame#passwordGeneratorSheet QToolButton#regenerateButton { font-size: 20px; color: #2C5384; }
QFrame#passwordGeneratorSheet QLabel#dialogTitle { font-size: 18px; font-weight: 600; }
QFrame#passwordGeneratorSheet QFrame[separator="true"] { color: #E0E0E0; }
QFrame#passwordGeneratorSheet QPushButton[generatedRow="true"] { background: transparent; border: none;
  text-align: left; min-height: 0; }
QFrame#passwordGeneratorSheet QPushButton[generatedRow="true"] QLabel { color: #2C5384; }
QFrame#passwordGeneratorSheet QPushButton[generatedRow="true"] QLabel#generatedText { font-weight: 700;
  font-size: 15px; color: #202124; }
QFrame#passwordDialog QLabel { color: #202124; }
QFrame#passwordDialog QLabel[dialogLine="heading"] { font-size: 20px; font-weight: 600; }
QFrame#passwordDialog QLabel[dialogLine="text"] { font-size: 15px; }
QFrame#passwordDialog QLineEdit#passwordField { font-size: 15px; padding: 6px; border: none;
  border-bottom: 2px solid %2; background: #F5F5F5; }
QFrame#passwordDialog QLabel#passwordError, QFrame#passwordDialog QLabel#nextRetryTimer { color: %5;
  font-size: 12px; }
QFrame#passwordDialog QPushButton#forgottenPasswordButton { color: %2; text-align: left; padding: 4px 0;
  border: none; }
QFrame#passwordDialog QPushButton#forgottenPasswordButton:focus { text-decoration: underline; }
QFrame#passwordDialog QPushButton[dialogAction="true"] { color: %2; font-weight: 600; padding: 8px 12px;
  border: none; border-radius: 4px; }
QFrame#passwordDialog QPushButton[dialogAction="true"]:hover,
QFrame#passwordDialog QPushButton[dialogAction="true"]:focus { background: #14000000; }
QFrame#passwordDialog QPushButton[dialogAction="true"]:pressed { background: #29000000; }
QFrame#passwordDialog QPushButton[dialogAction="true"]:disabled { color: #9E9E9E; }
)css")
        .arg(orange.name(), primary.name(), primary.darker(125).name(), orange.darker(125).name(),
             error.name(), surface.name(), secondary.name());
}

} // namespace

// The order of the blocks is part of the result: between rules of equal specificity, the last one
// in the text wins. `QPushButton[flat="true"]` and `QPushButton[settingLink="true"]` weigh the
// same, so a button with both properties takes its padding and colour from the second, which comes
// later. The text is built anew on each call.
QString styleSheet()
{
    // This block has no arg() call, so a placeholder written in it would stay as plain text. Its
    // colours are literals: #2C5384, #00ABA9, #B00020 and #F0F0F0 repeat `primary`, `secondary`,
    // `error` and `surface`, and a change to those constants must be repeated here. The QWidget
    // rule colours the text of every widget, so any text that should differ needs a more specific
    // or later rule. An unselected tab keeps a transparent 4-pixel border, so its label does not
    // shift when the tab is selected.
    return QStringLiteral(R"css(
QWidget { color: #2C5384; }
QPushButton, QToolButton { padding: 1px 8px 1px 12px; }
QPushButton { background: #00ABA9; color: white; border: none; border-radius: 18px; min-height: 36px; }
QPushButton:disabled { background: #E0E0E0; color: #9E9E9E; }
QPushButton[flat="true"] { background: transparent; color: #2C5384; }
QPushButton[outlined="true"] { background: transparent; color: #00ABA9; border: 1px solid #00ABA9; }
QPushButton[destructive="true"] { background: #B00020; color: white; }
QLineEdit, QPlainTextEdit, QTextEdit { border: 1px solid black; border-radius: 4px; padding: 6px 8px;
  background: white; selection-background-color: #2C5384; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid #2C5384; }
QToolBar, QMenuBar { background: #F0F0F0; color: #2C5384; border-bottom: 1px solid #E4E4E4; }
QTabBar::tab { color: #2C5384; padding: 8px 16px; border-bottom: 4px solid transparent; }
QTabBar::tab:selected { border-bottom: 4px solid #00ABA9; }
QToolTip { color: white; background: #616161; border: none; padding: 4px; }
)css") + pressedButtonRules() +
           pageRules() + widgetRules();
}

// Needs a constructed application and replaces its palette, font and style sheet as a whole, so a
// sheet set on the application earlier is lost.
void applyTheme(QApplication& app)
{
    installFocusLook(app); // first: a new style would reset the palette set below
    // Roles not set below keep their default colours.
    QPalette palette;
    // Without a colour group, setColor covers the active, inactive and disabled states alike. The
    // grey of a disabled push button therefore comes from the style sheet, not from this palette.
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::WindowText, primary);
    palette.setColor(QPalette::Text, primary);
    palette.setColor(QPalette::ButtonText, primary);
    // Push buttons do not show this colour, since the sheet gives them a background of its own.
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::Highlight, primary);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // The primary colour at alpha 0x99, that is 153/255 or 60 percent, so a hint looks paler than
    // typed text.
    palette.setColor(QPalette::PlaceholderText, QColor(0x2C, 0x53, 0x84, 0x99));
    app.setPalette(palette);
    // The size for text that no rule gives a font-size; a matching rule in the sheet takes
    // precedence over it.
    app.setFont(font(TextStyle::bodyMedium));
    app.setStyleSheet(styleSheet());
}

// The selector can be a bare QPushButton because a widget's own sheet is preferred to the
// application's whatever the specificity. Set on a container instead, the text would restyle every
// push button inside it. Equal minimum and maximum heights stop a layout from stretching the
// button.
QString vaultButtonStyle(bool professional)
{
    // darker(125) divides the HSV value by 1.25, so the orange's brightest channel falls from 246
    // to about 197 while the button is pressed.
    const QColor colour = professional ? orange : primary;
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px; "
                          "min-height: 45px; max-height: 45px; }"
                          "QPushButton:pressed { background: %2; }")
        .arg(colour.name(), colour.darker(125).name());
}

} // namespace lockwren::theme
