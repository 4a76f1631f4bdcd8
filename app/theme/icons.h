#pragma once

// The application's icons, drawn as SVG on a 24 x 24 grid and tinted on demand.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringView>
#include <optional>

namespace lockwren {

enum class Icon {
    add,
    close,
    copy,
    visibility,
    visibilityOff,
    folder,
    folderShared,
    lock,
    warning,
    check,
    chevronDown,
    creditCard,
    devices,
    digicode,
    fingerprint,
    keys,
    moreHoriz,
    moreVert,
    passwordGenerator,
    qrCodeScanner,
    user,
    userPlus,
    userMinus,
    users,
    website,
    browser,
    logo,
    info,
    noCamera,
    edit,
    deleteForever,
    diagnostics,
    chevronUp,
    arrowBack,
    download,
    switchCamera,
};

// Every icon, for the icon sheet.
inline constexpr Icon kAllIcons[] = {
    Icon::add,
    Icon::close,
    Icon::copy,
    Icon::visibility,
    Icon::visibilityOff,
    Icon::folder,
    Icon::folderShared,
    Icon::lock,
    Icon::warning,
    Icon::check,
    Icon::chevronDown,
    Icon::creditCard,
    Icon::devices,
    Icon::digicode,
    Icon::fingerprint,
    Icon::keys,
    Icon::moreHoriz,
    Icon::moreVert,
    Icon::passwordGenerator,
    Icon::qrCodeScanner,
    Icon::user,
    Icon::userPlus,
    Icon::userMinus,
    Icon::users,
    Icon::website,
    Icon::browser,
    Icon::logo,
    Icon::info,
    Icon::noCamera,
    Icon::edit,
    Icon::deleteForever,
    Icon::diagnostics,
    Icon::chevronUp,
    Icon::arrowBack,
    Icon::download,
    Icon::switchCamera,
};

// The SVG text of an icon in the given colour (the logo keeps its own colours).
QByteArray iconSvg(Icon icon, const QColor& colour);
QPixmap iconPixmap(Icon icon, const QColor& colour, int size, qreal devicePixelRatio = 1.0);
QIcon makeIcon(Icon icon, const QColor& colour, int size = 24);

// The icon drawn for an asset file name of the "assets/icons/" folder ("lock.svg"), or none for a
// name the application has no picture for.
std::optional<Icon> iconForAsset(QStringView fileName);

} // namespace lockwren
