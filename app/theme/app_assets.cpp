/*
 * Draws the logo's SVG at two sizes and saves it as a PNG and an icon file. Each image goes
 * through writeImage(), which throws on the first failure, so the second file is not attempted
 * when the first fails.
 */
#include "app/theme/app_assets.h"

#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <stdexcept>

#include "app/theme/icons.h"

namespace lockwren {

namespace {

void writeImage(const QImage& image, const QString& path, const char* format)
{
    QSaveFile file(path);
    QImageWriter writer(&file, format);
    // The order matters: open, encode, then commit, which alone puts the new file in place. A
    // failed open leaves the writer at UnknownError, so the message comes from the file; an
    // encoding error comes from the writer.
    if (!file.open(QIODevice::WriteOnly) || !writer.write(image) || !file.commit())
        throw std::runtime_error(
            "could not write " + path.toStdString() + ": " +
            (writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString())
                .toStdString());
}

} // namespace

QImage renderLogo(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before drawing.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(iconSvg(Icon::logo, {}));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image;
}

void writeAppAssets(const QString& folder)
{
    if (!QDir().mkpath(folder)) throw std::runtime_error("could not create " + folder.toStdString());
    const QDir dir(folder);
    writeImage(renderLogo(kLogoPngSize), dir.filePath(QStringLiteral("logo.png")), "png");
    // The icon format reader and writer come with Qt's own image plug-ins.
    writeImage(renderLogo(kAppIconSize), dir.filePath(QStringLiteral("app_icon.ico")), "ico");
}

} // namespace lockwren
