#pragma once

#include <QColor>
#include <QString>

#include <optional>

// Journal colours are stored as text: "#" and six upper-case hexadecimal digits when written.
namespace ColorHex {

// "#RRGGBB" of the colour's sRGB form, opacity dropped; nothing for an invalid colour.
std::optional<QString> toHex(const QColor& color);

// Reads 3 (RGB), 6 (RRGGBB) or 8 (AARRGGBB) hexadecimal digits, ignoring characters that are
// neither letters nor digits at both ends ("#", spaces). Any other length gives #007AFF; text of
// a right length that is not hexadecimal reads as 0 (black). Never fails.
QColor fromHex(const QString& text);

} // namespace ColorHex
