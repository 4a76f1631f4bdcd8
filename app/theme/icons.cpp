/*
 * Turns an icon name into a picture through a chain of steps. iconBody() gives the SVG shapes with
 * a placeholder colour, iconSvg() puts in the tint and the svg element, iconPixmap() renders that
 * at a pixel size and caches it, and makeIcon() bundles two densities into a QIcon. iconForAsset()
 * is a separate way in, from an asset's file name to an icon. The pixmap cache is the only state
 * shared between calls, and it belongs to the GUI thread.
 */
#include "app/theme/icons.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <array>

namespace lockwren {

namespace {

// Paths on a 24 x 24 grid; "C" stands for the tint.
const char* iconBody(Icon icon)
{
    // Each case returns a fragment without the svg element. Adjacent raw literals join into one
    // string, so a piece may end in the middle of an attribute and go on in the next.
    switch (icon) {
    case Icon::add:
        return R"(<path d="M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z" fill="C"/>)";
    case Icon::close:
        return R"(<path d="M6.4 5 12 10.6 17.6 5 19 6.4 13.4 12l5.6 5.6-1.4 1.4-5.6-5.6L6.4 19 5 17.6 10.6 12 5 6.4z" fill="C"/>)";
    // The front sheet is a full rectangle. The back sheet is an open line showing only its left
    // and top edges, so the two outlines do not cross.
    case Icon::copy:
        return R"(<rect x="8" y="7" width="11" height="14" rx="2" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M5 16V5a2 2 0 0 1 2-2h9" fill="none" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    case Icon::visibility:
        return R"(<path d="M1.5 12C3.6 7.5 7.5 5 12 5s8.4 2.5 10.5 7C20.4 16.5 16.5 19 12 19S3.6 16.5 1.5 12z" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<circle cx="12" cy="12" r="3.2" fill="C"/>)";
    // The same eye as in the case above with a slash added. Change both together, or the picture
    // shifts when one replaces the other.
    case Icon::visibilityOff:
        return R"(<path d="M1.5 12C3.6 7.5 7.5 5 12 5s8.4 2.5 10.5 7C20.4 16.5 16.5 19 12 19S3.6 16.5 1.5 12z" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<circle cx="12" cy="12" r="3.2" fill="C"/>)"
               R"(<path d="M3.5 3.5 20.5 20.5" stroke="C" stroke-width="2.2" stroke-linecap="round"/>)";
    case Icon::folder:
        return R"(<path d="M2 6a2 2 0 0 1 2-2h5l2 2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z" fill="C"/>)";
    // The two literals form one path. With the even-odd rule the head and shoulders, lying inside
    // the folder's outline, become holes that show the background.
    case Icon::folderShared:
        return R"(<path fill-rule="evenodd" fill="C" d="M2 6a2 2 0 0 1 2-2h5l2 2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z)"
               R"(M12.8 11a2.2 2.2 0 1 0 4.4 0a2.2 2.2 0 1 0-4.4 0zM10.5 18c0-2.6 2-4 4.5-4s4.5 1.4 4.5 4z"/>)";
    // The keyhole is a hole cut by the even-odd rule, centred at x 12 like the body, which runs
    // from 4.5 to 19.5. The shackle is a separate stroked path.
    case Icon::lock:
        return R"(<path fill-rule="evenodd" fill="C" d="M6.5 10h11a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2h-11a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2z)"
               R"(M10.4 15.5a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0-3.2 0z"/>)"
               R"(<path d="M8 10V7a4 4 0 0 1 8 0v3" fill="none" stroke="C" stroke-width="2"/>)";
    // The bar and the dot of the exclamation mark are holes in the triangle, again by the even-odd
    // rule, so they need no second colour.
    case Icon::warning:
        return R"(<path fill-rule="evenodd" fill="C" d="M12 2.5 23 21.5H1zM11 9h2v6h-2zM11 17h2v2h-2z"/>)";
    case Icon::check:
        return R"(<path d="M4.5 12.5 9.5 17.5 19.5 7" fill="none" stroke="C" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Icon::chevronDown:
        return R"(<path d="M6 9l6 6 6-6" fill="none" stroke="C" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Icon::creditCard:
        return R"(<rect x="2" y="5" width="20" height="14" rx="2" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M2 9.5h20" stroke="C" stroke-width="2.5"/><path d="M5 15h5" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    case Icon::devices:
        return R"(<rect x="2" y="4" width="13" height="10" rx="1.5" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M1 18h15" stroke="C" stroke-width="2" stroke-linecap="round"/>)"
               R"(<rect x="17.5" y="8" width="5" height="11" rx="1.2" fill="none" stroke="C" stroke-width="2"/>)";
    // Nine keys stand at x 6, 12 and 18 and y 5, 11 and 17. The tenth is smaller: at y 22 its
    // radius of 1.5 ends at 23.5, inside the grid.
    case Icon::digicode:
        return R"(<circle cx="6" cy="5" r="1.8" fill="C"/><circle cx="12" cy="5" r="1.8" fill="C"/><circle cx="18" cy="5" r="1.8" fill="C"/>)"
               R"(<circle cx="6" cy="11" r="1.8" fill="C"/><circle cx="12" cy="11" r="1.8" fill="C"/><circle cx="18" cy="11" r="1.8" fill="C"/>)"
               R"(<circle cx="6" cy="17" r="1.8" fill="C"/><circle cx="12" cy="17" r="1.8" fill="C"/><circle cx="18" cy="17" r="1.8" fill="C"/>)"
               R"(<circle cx="12" cy="22" r="1.5" fill="C"/>)";
    // The group carries the stroke settings for all its ridges. It opens in the first literal and
    // closes in the last, so both ends must stay.
    case Icon::fingerprint:
        return R"(<g fill="none" stroke="C" stroke-width="1.6" stroke-linecap="round">)"
               R"(<path d="M5 8.5a8 8 0 0 1 14 0"/><path d="M7 20c-1.5-2.5-2-5-1.5-7.5a6.6 6.6 0 0 1 13 1.5"/>)"
               R"(<path d="M10.5 21.5c-1.5-2.2-2.2-4.6-1.8-7a3.4 3.4 0 0 1 6.7.8c.2 2.3.8 4.4 2 6.2"/>)"
               R"(<path d="M12 14.5c-.2 2.7.6 5 2.2 7"/><path d="M6.5 4.2a10.5 10.5 0 0 1 11 0"/></g>)";
    // The ring's centre line reaches x 7.5 + 4.5 = 12, which is where the shaft begins.
    case Icon::keys:
        return R"(<circle cx="7.5" cy="12" r="4.5" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M12 12h10M18.5 12v3.5M21.5 12v3" fill="none" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    case Icon::moreHoriz:
        return R"(<circle cx="5" cy="12" r="2" fill="C"/><circle cx="12" cy="12" r="2" fill="C"/><circle cx="19" cy="12" r="2" fill="C"/>)";
    // The three dots of moreHoriz with x and y exchanged.
    case Icon::moreVert:
        return R"(<circle cx="12" cy="5" r="2" fill="C"/><circle cx="12" cy="12" r="2" fill="C"/><circle cx="12" cy="19" r="2" fill="C"/>)";
    // Each star is three crossing strokes, the second star being the first moved 6 to the right;
    // the last stroke is a dash on the lower line.
    case Icon::passwordGenerator:
        return R"(<rect x="2" y="7" width="20" height="10" rx="2" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M6 10v4M4.3 11l3.4 2M7.7 11l-3.4 2M12 10v4M10.3 11l3.4 2M13.7 11l-3.4 2" stroke="C" stroke-width="1.4" stroke-linecap="round"/>)"
               R"(<path d="M16.5 14.5h3" stroke="C" stroke-width="1.8" stroke-linecap="round"/>)";
    case Icon::qrCodeScanner:
        return R"(<path d="M3 8V3h5M16 3h5v5M21 16v5h-5M8 21H3v-5" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M7 7h4v4H7zM13 7h4v4h-4zM7 13h4v4H7zM13 13h2v2h-2zM15 15h2v2h-2z" fill="C"/>)";
    case Icon::user:
        return R"(<circle cx="12" cy="8" r="4" fill="C"/><path d="M4 20.5c0-4 3.6-6.5 8-6.5s8 2.5 8 6.5z" fill="C"/>)";
    // The figure sits at x 9.5 instead of 12, which leaves the right side, from 16.5 to 22.5, for
    // the sign. userMinus repeats this drawing without the upright stroke.
    case Icon::userPlus:
        return R"(<circle cx="9.5" cy="8" r="4" fill="C"/><path d="M2 20.5c0-4 3.4-6.5 7.5-6.5s7.5 2.5 7.5 6.5z" fill="C"/>)"
               R"(<path d="M19.5 6v6M16.5 9h6" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    case Icon::userMinus:
        return R"(<circle cx="9.5" cy="8" r="4" fill="C"/><path d="M2 20.5c0-4 3.4-6.5 7.5-6.5s7.5 2.5 7.5 6.5z" fill="C"/>)"
               R"(<path d="M16.5 9h6" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    // SVG paints in document order, so the paler figure comes first and the front one covers it
    // where they overlap.
    case Icon::users:
        return R"(<circle cx="16.5" cy="7.5" r="3.2" fill="C" opacity=".6"/><path d="M13 19c.3-3 2-5 5-5s4.8 2 5 5z" fill="C" opacity=".6"/>)"
               R"(<circle cx="9" cy="8" r="4" fill="C"/><path d="M1.5 20.5c0-4 3.4-6.5 7.5-6.5s7.5 2.5 7.5 6.5z" fill="C"/>)";
    // The upper and lower lines are 5 away from the centre, where a circle of radius 9.5 is about
    // 8.1 wide on each side; running from x 4 to 20 they end at its edge.
    case Icon::website:
        return R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="C" stroke-width="1.8"/>)"
               R"(<ellipse cx="12" cy="12" rx="4.2" ry="9.5" fill="none" stroke="C" stroke-width="1.6"/>)"
               R"(<path d="M2.5 12h19M4 7h16M4 17h16" stroke="C" stroke-width="1.4"/>)";
    case Icon::browser:
        // A globe in a window frame.
        return R"(<rect x="2" y="3" width="20" height="18" rx="2" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M2 7.5h20" stroke="C" stroke-width="2"/>)"
               R"(<circle cx="12" cy="14.25" r="4.75" fill="none" stroke="C" stroke-width="1.5"/>)"
               R"(<ellipse cx="12" cy="14.25" rx="2" ry="4.75" fill="none" stroke="C" stroke-width="1.2"/>)"
               R"(<path d="M7.25 14.25h9.5" stroke="C" stroke-width="1.2"/>)";
    // The colours are written in and there is no placeholder, so a tint has no effect here. That
    // is why renderLogo() can pass an empty colour.
    case Icon::logo:
        // A wren perched on a padlock.
        return R"(<path fill-rule="evenodd" fill="#2C5384" d="M5 12h8a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-6a2 2 0 0 1 2-2z)"
               R"(M7.5 16.5a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0-3 0z"/>)"
               R"(<path d="M6 12V9.5a3 3 0 0 1 6 0V12" fill="none" stroke="#2C5384" stroke-width="2"/>)"
               R"(<path d="M13 9c0-3 2.2-5.5 5-5.5 1.7 0 2.8.8 3.5 2l1.5.5-1.6.7C21.2 10 18.6 12 15.5 12H13z" fill="#00ABA9"/>)"
               R"(<path d="M13.5 9.5 10 5.5l4.2 2z" fill="#00ABA9"/><circle cx="19.6" cy="5.6" r=".7" fill="white"/>)";
    case Icon::info:
        return R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M11 10.5h2v6.5h-2zM11 7h2v2h-2z" fill="C"/>)";
    // switchCamera uses the same camera outline, so a change to the body belongs in both.
    case Icon::noCamera:
        return R"(<path d="M4 7h3l1.8-2.2h6.4L17 7h3a1.5 1.5 0 0 1 1.5 1.5v9A1.5 1.5 0 0 1 20 19H4a1.5 1.5 0 0 1-1.5-1.5v-9A1.5 1.5 0 0 1 4 7z" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<circle cx="12" cy="13" r="3.2" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M3 3l18 18" stroke="C" stroke-width="2.2" stroke-linecap="round"/>)";
    case Icon::edit:
        return R"(<path d="M4 20v-3.5L15.5 5l3.5 3.5L7.5 20z" fill="none" stroke="C" stroke-width="2" stroke-linejoin="round"/>)"
               R"(<path d="M13.5 7l3.5 3.5" stroke="C" stroke-width="2"/>)";
    case Icon::deleteForever:
        return R"(<path d="M6 7h12l-1 13H7z" fill="none" stroke="C" stroke-width="2" stroke-linejoin="round"/>)"
               R"(<path d="M4 7h16M9 7V4h6v3" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M10 11l4 5M14 11l-4 5" stroke="C" stroke-width="1.8" stroke-linecap="round"/>)";
    case Icon::diagnostics:
        return R"(<rect x="3" y="4" width="18" height="16" rx="2" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M6 13h3l1.5-3.5 3 7L15 13h3" fill="none" stroke="C" stroke-width="1.8" stroke-linejoin="round"/>)";
    // chevronDown mirrored about y 12: its tip is at 9 where the other's is at 15, so swapping
    // them keeps the picture in place.
    case Icon::chevronUp:
        return R"(<path d="M6 15l6-6 6 6" fill="none" stroke="C" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Icon::arrowBack:
        return R"(<path d="M20 11H7.8l5.6-5.6L12 4l-8 8 8 8 1.4-1.4L7.8 13H20z" fill="C"/>)";
    case Icon::download:
        return R"(<path d="M12 3v12M7 10.5l5 5 5-5" fill="none" stroke="C" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"
               R"(<path d="M4 19.5h16" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    case Icon::switchCamera:
        return R"(<path d="M4 7h3l1.8-2.2h6.4L17 7h3a1.5 1.5 0 0 1 1.5 1.5v9A1.5 1.5 0 0 1 20 19H4a1.5 1.5 0 0 1-1.5-1.5v-9A1.5 1.5 0 0 1 4 7z" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M8.5 12.5a3.5 3.5 0 0 1 6.2-2.2M15.5 13.5a3.5 3.5 0 0 1-6.2 2.2" fill="none" stroke="C" stroke-width="1.6" stroke-linecap="round"/>)"
               R"(<path d="M15.6 8.6v2.4h-2.4zM8.4 17.4V15h2.4z" fill="C"/>)";
    }
    // Reached only by a value that has no case; iconSvg() then still returns a well-formed but
    // empty picture.
    return "";
}

// One row of the lookup table below. The table's length is part of its type, so a further row does
// not compile until the 23 is raised.
struct AssetIcon {
    const char* fileName;
    Icon icon;
};

// The browser names stand for the browser of a saved website; the application draws no browser
// maker's logo, so every one of them shows the same neutral browser picture.
constexpr std::array<AssetIcon, 23> kAssetIcons{{
    {"brave.svg", Icon::browser},
    {"chrome.svg", Icon::browser},
    {"edge.svg", Icon::browser},
    {"mozillafirefox.svg", Icon::browser},
    {"opera.svg", Icon::browser},
    {"safari.svg", Icon::browser},
    {"credit-card.svg", Icon::creditCard},
    {"devices.svg", Icon::devices},
    {"digicode.svg", Icon::digicode},
    {"fingerprint.svg", Icon::fingerprint},
    {"folder.svg", Icon::folder},
    {"keys.svg", Icon::keys},
    {"lock.svg", Icon::lock},
    {"logo-margin.svg", Icon::logo},
    {"more_horiz.svg", Icon::moreHoriz},
    {"more_vert.svg", Icon::moreVert},
    {"pwd_generator.svg", Icon::passwordGenerator},
    {"qr_code_scanner.svg", Icon::qrCodeScanner},
    {"user-minus.svg", Icon::userMinus},
    {"user-plus.svg", Icon::userPlus},
    {"user.svg", Icon::user},
    {"users.svg", Icon::users},
    {"website.svg", Icon::website},
}};

} // namespace

// The result is a complete document on the 24 x 24 grid; since it is vector data, the caller's
// painter decides the final size.
QByteArray iconSvg(Icon icon, const QColor& colour)
{
    QByteArray body(iconBody(icon));
    // The quotes are part of the search because path data also uses a capital C as a curve
    // command, as in "C3.6 7.5", and must stay untouched. With the tint #00ABA9, fill="C" becomes
    // fill="#00aba9". HexRgb leaves out the alpha, so a translucent tint is drawn opaque.
    body.replace("\"C\"", ("\"" + colour.name(QColor::HexRgb) + "\"").toLatin1());
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)" + body +
           "</svg>";
}

QPixmap iconPixmap(Icon icon, const QColor& colour, int size, qreal devicePixelRatio)
{
    const int pixels = qRound(size * devicePixelRatio);
    // Screens draw the same few icons over and over (an opening vault screen, dozens): each
    // drawing is made once, then taken from the window's pixmap cache.
    const QString key = QStringLiteral("lockwren-icon/%1/%2/%3/%4")
                            .arg(static_cast<int>(icon))
                            .arg(colour.rgba(), 0, 16)
                            .arg(pixels)
                            .arg(devicePixelRatio);
    // The key needs the ratio as well as the pixel count: size 24 at ratio 2 and size 48 at ratio
    // 1 both take 48 pixels, yet the cached pixmaps carry different ratios and so are laid out at
    // different sizes.
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = QPixmap(pixels, pixels);
    // A new pixmap's content is undefined, and whatever the shapes leave uncovered must let the
    // background through.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(iconSvg(icon, colour));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // Painting ends before the pixmap is changed, cached and returned, as a painter must not be
    // active on it by then.
    painter.end();
    // Set after drawing, so the painter worked in device pixels; from here on 48 pixels at ratio 2
    // count as 24 logical units.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // The cache may refuse or later evict an entry. That costs only another drawing, because the
    // pixmap is returned either way.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The whole name must match, case and extension included: "user.svg" gives Icon::user, while
// "User.svg" or a name with a folder in front gives nullopt, which the caller has to handle.
std::optional<Icon> iconForAsset(QStringView fileName)
{
    for (const auto& asset : kAssetIcons)
        if (fileName == QLatin1String(asset.fileName)) return asset.icon;
    return std::nullopt;
}

// Holds the picture at ratios 1 and 2, so a size of 24 supplies 24 and 48 pixels and QIcon picks
// the better fit for the screen. Both go through the cache, so repeated calls do not normally
// render again.
QIcon makeIcon(Icon icon, const QColor& colour, int size)
{
    QIcon out;
    out.addPixmap(iconPixmap(icon, colour, size));
    out.addPixmap(iconPixmap(icon, colour, size, 2.0));
    return out;
}

} // namespace lockwren
