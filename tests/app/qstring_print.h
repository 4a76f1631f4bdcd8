#pragma once

#include <QString>
#include <ostream>

// Google Test prints a QString as its UTF-8 text instead of its bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
