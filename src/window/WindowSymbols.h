#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The named symbols the sidebar and the lists draw, tinted in one colour.
namespace WindowSymbols {

QIcon icon(const QString& symbolName, const QColor& color, int pointSize = 14);

} // namespace WindowSymbols
