#pragma once

// The application's bitmap assets, drawn from the logo's SVG so that they never drift from it:
// "logo.png" (the logo for the screens) and "app_icon.ico" (the program's icon on Windows).

#include <QImage>
#include <QString>

namespace lockwren {

inline constexpr int kLogoPngSize = 512;
// The largest size an icon file holds.
inline constexpr int kAppIconSize = 256;

QImage renderLogo(int size);

// Writes "logo.png" and "app_icon.ico" into the folder, each replaced whole or left as it was;
// throws std::runtime_error naming the file that could not be written.
void writeAppAssets(const QString& folder);

} // namespace lockwren
