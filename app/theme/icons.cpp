#include "app/theme/icons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace lockwren {

namespace {

// Paths on a 24 x 24 grid; "C" stands for the tint.
const char* iconBody(Icon icon)
{
    switch (icon) {
    case Icon::add:
        return R"(<path d="M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z" fill="C"/>)";
    case Icon::close:
        return R"(<path d="M6.4 5 12 10.6 17.6 5 19 6.4 13.4 12l5.6 5.6-1.4 1.4-5.6-5.6L6.4 19 5 17.6 10.6 12 5 6.4z" fill="C"/>)";
    case Icon::copy:
        return R"(<rect x="8" y="7" width="11" height="14" rx="2" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<path d="M5 16V5a2 2 0 0 1 2-2h9" fill="none" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    case Icon::visibility:
        return R"(<path d="M1.5 12C3.6 7.5 7.5 5 12 5s8.4 2.5 10.5 7C20.4 16.5 16.5 19 12 19S3.6 16.5 1.5 12z" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<circle cx="12" cy="12" r="3.2" fill="C"/>)";
    case Icon::visibilityOff:
        return R"(<path d="M1.5 12C3.6 7.5 7.5 5 12 5s8.4 2.5 10.5 7C20.4 16.5 16.5 19 12 19S3.6 16.5 1.5 12z" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<circle cx="12" cy="12" r="3.2" fill="C"/>)"
               R"(<path d="M3 3 21 21" stroke="white" stroke-width="4"/><path d="M3 3 21 21" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    case Icon::folder:
        return R"(<path d="M2 6a2 2 0 0 1 2-2h5l2 2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z" fill="C"/>)";
    case Icon::folderShared:
        return R"(<path d="M2 6a2 2 0 0 1 2-2h5l2 2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z" fill="C"/>)"
               R"(<circle cx="15" cy="11" r="2.2" fill="white"/><path d="M10.5 18c0-2.6 2-4 4.5-4s4.5 1.4 4.5 4z" fill="white"/>)";
    case Icon::lock:
        return R"(<rect x="4.5" y="10" width="15" height="11" rx="2" fill="C"/>)"
               R"(<path d="M8 10V7a4 4 0 0 1 8 0v3" fill="none" stroke="C" stroke-width="2"/>)"
               R"(<circle cx="12" cy="15.5" r="1.6" fill="white"/>)";
    case Icon::warning:
        return R"(<path d="M12 2.5 23 21.5H1z" fill="C"/><path d="M11 9h2v6h-2zm0 8h2v2h-2z" fill="white"/>)";
    case Icon::check:
        return R"(<path d="M4.5 12.5 9.5 17.5 19.5 7" fill="none" stroke="C" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Icon::chevronDown:
        return R"(<path d="M6 9l6 6 6-6" fill="none" stroke="C" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Icon::logo:
        // A wren perched on a padlock.
        return R"(<rect x="3" y="12" width="12" height="10" rx="2" fill="#2C5384"/>)"
               R"(<path d="M6 12V9.5a3 3 0 0 1 6 0V12" fill="none" stroke="#2C5384" stroke-width="2"/>)"
               R"(<circle cx="9" cy="16.5" r="1.5" fill="white"/>)"
               R"(<path d="M13 9c0-3 2.2-5.5 5-5.5 1.7 0 2.8.8 3.5 2l1.5.5-1.6.7C21.2 10 18.6 12 15.5 12H13z" fill="#00ABA9"/>)"
               R"(<path d="M13.5 9.5 10 5.5l4.2 2z" fill="#00ABA9"/><circle cx="19.6" cy="5.6" r=".7" fill="white"/>)";
    }
    return "";
}

} // namespace

QByteArray iconSvg(Icon icon, const QColor& colour)
{
    QByteArray body(iconBody(icon));
    body.replace("\"C\"", ("\"" + colour.name(QColor::HexRgb) + "\"").toLatin1());
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)" + body +
           "</svg>";
}

QPixmap iconPixmap(Icon icon, const QColor& colour, int size, qreal devicePixelRatio)
{
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(iconSvg(icon, colour));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon makeIcon(Icon icon, const QColor& colour, int size)
{
    QIcon out;
    out.addPixmap(iconPixmap(icon, colour, size));
    out.addPixmap(iconPixmap(icon, colour, size, 2.0));
    return out;
}

} // namespace lockwren
