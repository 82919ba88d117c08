#pragma once

#include <QFontMetrics>
#include <QString>

// A user's name for something (a journal) shown where a line of its own is not on offer: an
// alert's sentence, a pop-up list. A name wider than `maximumWidth` pixels is shortened in its
// middle, so both its start and its end stay recognisable.
namespace ShortName {

constexpr int maximumWidth = 360;

inline QString of(const QString& name, const QFontMetrics& metrics, int width = maximumWidth) {
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}

} // namespace ShortName
