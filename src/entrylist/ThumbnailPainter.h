#pragma once

#include "entrylist/ThumbnailBadge.h"
#include "navigation/EntryListDTO.h"

#include <QImage>
#include <QRectF>
#include <QUuid>

#include <optional>

class QPainter;

// Draws the two thumbnail looks of the entry list with QPainter, so that item delegates and
// small widgets share them:
// - the rounded thumbnail of a row (and of a calendar day): a grey placeholder, the picture
//   cropped to fill the square, the badge in the bottom-left corner;
// - the square cell of the media grid: the picture, a dark shade at the bottom with the entry's
//   day, month and year, and the badge at the right.
// Pictures are scaled once per size and kept, so scrolling redraws without rescaling.
namespace ThumbnailPainter {

// The corner radius of a row thumbnail: 10 with a fixed side, 3 when it fills its space.
inline constexpr qreal fixedSideRadius = 10;
inline constexpr qreal fillingRadius = 3;

void paintThumbnail(QPainter* painter, const QRectF& square, qreal cornerRadius, const QUuid& attachmentID,
                    const std::optional<QImage>& image, const ThumbnailBadge& badge);

void paintMediaCell(QPainter* painter, const QRectF& cell, const EntryListDTO& row,
                    const std::optional<QImage>& image);

// The media cell's caption: the two-digit day ("05") and the month and year ("MAR 2024").
QString dayCaption(const QDateTime& date);
QString monthYearCaption(const QDateTime& date);

} // namespace ThumbnailPainter
