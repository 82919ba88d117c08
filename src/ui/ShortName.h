#pragma once

#include "platform/LineBreaks.h"

#include <QFontMetrics>
#include <QString>

// A user's name for something (a journal) shown where a line of its own is not on offer: an
// alert's sentence, a pop-up list. A name wider than `maximumWidth` pixels is shortened in its
// middle, so both its start and its end stay recognisable.
namespace ShortName {

constexpr int maximumWidth = 360;

// The name on one line: each line break (a name from a sync may hold any) becomes a space, since
// text drawn into a line's rectangle would otherwise start a second line over what lies below.
inline QString oneLine(const QString& name) {
    return LineBreaks::replaced(name, u' ');
}

inline QString of(const QString& name, const QFontMetrics& metrics, int width = maximumWidth) {
    return metrics.elidedText(oneLine(name), Qt::ElideMiddle, width);
}

} // namespace ShortName
