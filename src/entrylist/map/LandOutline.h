#pragma once

#include <QByteArray>
#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QString>

// The world's land as filled outlines, the base layer of the journal map. It comes from the
// bundled Natural Earth land polygons (public domain), made into resources/geodata/land.qnland by
// scripts/make-land-outline.mjs, in two levels of detail.
//
// Rings are in Web-Mercator world units (see WebMercator) and are drawn with the even-odd rule,
// so lakes and inland seas that are holes in a continent stay water.
class LandOutline {
public:
    struct Ring {
        QPolygonF points; // world units, closed implicitly
        QRectF bounds;
    };
    struct Level {
        QList<Ring> rings;
        qsizetype pointCount = 0;
    };

    // The bundled outline, read once (thread-safe); empty when the resource cannot be read.
    static const LandOutline& shared();
    // Reads the file format written by the script. Anything malformed gives an empty outline.
    static LandOutline fromBytes(const QByteArray& bytes);

    bool isEmpty() const { return m_levels.isEmpty(); }
    const QList<Level>& levels() const { return m_levels; }
    // The level to draw at a zoom: the coarse one for the whole world, the fine one closer in.
    const Level* levelForZoom(double zoom) const;

    // Below this zoom the coarse level is drawn.
    static constexpr double fineLevelZoom = 3.5;

private:
    QList<Level> m_levels;
};
