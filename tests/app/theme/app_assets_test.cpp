/*
 * Writes the application's image files to a temporary folder and decodes them again to check
 * format, size and two sample pixels, then checks which icon an asset's file name gives, including
 * names that give none.
 */
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"

#include "app/theme/app_assets.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"

namespace lockwren {
namespace {

TEST(AppAssets, LogoAndIconFilesReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto folder = dir.filePath(QStringLiteral("assets"));
    writeAppAssets(folder);
    struct Case {
        const char* file;
        QByteArray format;
        int size;
    };
    // The body's sample point is a fraction of the side, so one check serves both sizes: a side of
    // 48 would read pixel (10, 28).
    for (const auto& c : {Case{"logo.png", "png", kLogoPngSize}, Case{"app_icon.ico", "ico", kAppIconSize}}) {
        SCOPED_TRACE(c.file);
        QImageReader reader(folder + QLatin1Char('/') + QLatin1String(c.file));
        EXPECT_EQ(reader.format(), c.format);
        const auto image = reader.read();
        // Stops here because a null image has no pixels for the checks below to read.
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(c.size, c.size));
        // The padlock's body in the primary blue, the corner transparent.
        EXPECT_EQ(image.pixelColor(c.size * 5 / 24, c.size * 14 / 24).rgb(), theme::primary.rgb());
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

TEST(AppAssets, AssetNamesGiveTheirIcons)
{
    // Different browser files share one generic icon.
    for (const auto* browser :
         {"brave.svg", "chrome.svg", "edge.svg", "mozillafirefox.svg", "opera.svg", "safari.svg"}) {
        SCOPED_TRACE(browser);
        EXPECT_EQ(iconForAsset(QString::fromLatin1(browser)), Icon::browser);
    }
    EXPECT_EQ(iconForAsset(u"credit-card.svg"), Icon::creditCard);
    EXPECT_EQ(iconForAsset(u"pwd_generator.svg"), Icon::passwordGenerator);
    EXPECT_EQ(iconForAsset(u"logo-margin.svg"), Icon::logo);
    // A name without an icon gives nullopt, not a fallback icon.
    EXPECT_EQ(iconForAsset(u"vivaldi.svg"), std::nullopt);
    EXPECT_EQ(iconForAsset(u"Lock.svg"), std::nullopt);
}

} // namespace
} // namespace lockwren
