#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The symbols the program shows (named as the system symbol names the data and the screens use,
// such as "book.closed.fill" or "info.circle"), drawn from bundled, openly licensed SVG icons.
// One table decides which icon stands for which name; stored names (Journal::iconName) stay as
// they are. A name the table does not know draws as an empty, transparent picture.
namespace SymbolIcon {

// Whether the table has an icon for the name.
bool has(const QString& symbolName);
// Every name the table knows.
QStringList knownNames();
// The resource path of the name's SVG, empty for an unknown name.
QString resourcePath(const QString& symbolName);

// The symbol drawn at `size` device-independent pixels in `color` (the palette's text colour
// when invalid), sharp on high-density screens.
QPixmap pixmap(const QString& symbolName, int size, const QColor& color = QColor(),
               qreal devicePixelRatio = 0);
// An icon that follows the widget's state: `color` normally, the palette's disabled text
// colour when disabled.
QIcon icon(const QString& symbolName, const QColor& color = QColor());

// Quillnest's own application icon, in its colours.
QIcon applicationIcon();

} // namespace SymbolIcon
