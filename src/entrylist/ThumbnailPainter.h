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

// Draws a row thumbnail as a copy of one image, made once per picture, size and pixel ratio
// (rounded thumbnails are kept in the pixmap cache).
void paintThumbnail(QPainter* painter, const QRectF& square, qreal cornerRadius, const QUuid& attachmentID,
                    const std::optional<QImage>& image, const ThumbnailBadge& badge);

// A row thumbnail as one premultiplied image of `pixels` device pixels: the grey placeholder with
// corners of `radius` pixels and over it, when given, the picture scaled to cover the square,
// cropped from its centre and clipped to the same corners. Safe on any thread, so a decode
// worker can make it ahead of the first paint.
QImage roundedThumbnail(const QImage* picture, QSize pixels, qreal radius);
// The picture alone, scaled, cropped and clipped as above, on a transparent square.
QImage roundedPicture(const QImage& picture, QSize pixels, qreal radius);
// Keeps a rounded thumbnail of `picture` made ahead (with `radius` in device pixels, for a view
// at pixel ratio `dpr`) where paintThumbnail looks for it. Main thread.
void keepRoundedThumbnail(const QUuid& attachmentID, const QImage& picture, qreal radius, qreal dpr,
                          QImage rounded);

void paintMediaCell(QPainter* painter, const QRectF& cell, const EntryListDTO& row,
                    const std::optional<QImage>& image);

// The media cell's caption: the two-digit day ("05") and the month and year ("MAR 2024").
QString dayCaption(const QDateTime& date);
QString monthYearCaption(const QDateTime& date);

} // namespace ThumbnailPainter
