/*
 * Command-line tool around writeAppAssets(): it exits with 0 on success, 1 when writing fails and
 * 2 on a wrong argument count.
 */
#include <QGuiApplication>
#include <cstdio>
#include <exception>

#include "app/theme/app_assets.h"

// Writes the application's bitmap assets into the folder given: write_assets <folder>.
int main(int argc, char* argv[])
{
    // Must precede the QGuiApplication, which picks its platform plug-in when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_assets <folder>\n");
        return 2;
    }
    try {
        lockwren::writeAppAssets(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write_assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
