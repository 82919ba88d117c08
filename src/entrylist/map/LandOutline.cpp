/*
 * Decodes the bundled land outline from its binary form into rings of world-unit points, ready to
 * draw. The bytes pass front to back through a reader whose failure is sticky, so the decoder can
 * make several reads and test for failure once before it relies on them. Decoding is all or
 * nothing: a bad header, level or ring, or leftover bytes, gives an outline with no levels. The
 * shared outline is decoded on first use and then kept for the life of the process.
 */
#include "entrylist/map/LandOutline.h"

#include "entrylist/map/WebMercator.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

// Stands outside any namespace because Q_INIT_RESOURCE declares a function in the enclosing scope
// and would not link from within one.
static void registerGeodataResources() {
    // The data lives in a static library: its resources must be registered by hand.
    static const bool done = [] {
        Q_INIT_RESOURCE(geodata);
        return true;
    }();
    (void)done;
}

namespace {

// Reads the file front to back; any read past the end marks it failed and returns 0.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_data(bytes.constData()), m_size(bytes.size()) {}

    bool failed() const { return m_failed; }
    qsizetype remaining() const { return m_size - m_position; }

    bool expect(const char* magic, qsizetype length) {
        if (remaining() < length || std::memcmp(m_data + m_position, magic, size_t(length)) != 0)
            return fail();
        m_position += length;
        return true;
    }
    // The false from fail() converts to 0 here, as it does in f64() and varint().
    quint32 u32() {
        if (remaining() < 4)
            return fail();
        const quint32 value = qFromLittleEndian<quint32>(m_data + m_position);
        m_position += 4;
        return value;
    }
    double f64() {
        if (remaining() < 8)
            return fail();
        const double value = qFromLittleEndian<double>(m_data + m_position);
        m_position += 8;
        return value;
    }
    // Up to 32 bits in at most five bytes.
    quint32 varint() {
        // Five groups of seven bits can hold 35 bits, so the value is gathered in 64 bits and
        // rejected if it exceeds 32. The lowest group comes first: bytes 0xAC 0x02 give 44 + (2 <<
        // 7) = 300.
        quint64 value = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            if (remaining() < 1)
                return fail();
            const auto byte = static_cast<quint8>(m_data[m_position++]);
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value > 0xffffffffu ? fail() : quint32(value);
        }
        return fail();
    }
    // Undoes the zigzag mapping, where the lowest bit carries the sign: 0, 1, 2, 3 become 0, -1,
    // 1, -2.
    qint64 zigzag() {
        const quint32 value = varint();
        return (value & 1) ? -qint64(value >> 1) - 1 : qint64(value >> 1);
    }

private:
    bool fail() {
        m_failed = true;
        // Leaves nothing to read, so each later read of one or more bytes fails too.
        m_position = m_size;
        return false;
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_position = 0;
    bool m_failed = false;
};

constexpr int maxLevels = 8;

} // namespace

const LandOutline& LandOutline::shared() {
    static const LandOutline outline = [] {
        registerGeodataResources();
        QFile file(QStringLiteral(":/geodata/land.qnland"));
        // A failed open is kept as well: the static is not built again, so later calls get the
        // same empty outline.
        if (!file.open(QIODevice::ReadOnly))
            return LandOutline();
        return fromBytes(file.readAll());
    }();
    return outline;
}

LandOutline LandOutline::fromBytes(const QByteArray& bytes) {
    Reader reader(bytes);
    // The length is passed explicitly because the magic ends in a zero byte.
    if (!reader.expect("QNLAND\x01\x00", 8))
        return {};
    const quint32 levelCount = reader.u32();
    if (reader.failed() || levelCount == 0 || levelCount > maxLevels)
        return {};
    LandOutline outline;
    for (quint32 l = 0; l < levelCount; ++l) {
        const double scaleX = reader.f64();
        const double scaleY = reader.f64();
        const double translateX = reader.f64();
        const double translateY = reader.f64();
        const quint32 ringCount = reader.u32();
        // Every ring takes at least one byte for its count and two per point.
        if (reader.failed() || !std::isfinite(scaleX) || !std::isfinite(scaleY) ||
            !std::isfinite(translateX) || !std::isfinite(translateY) || ringCount > reader.remaining())
            return {};
        Level level;
        level.rings.reserve(ringCount);
        for (quint32 r = 0; r < ringCount; ++r) {
            const quint32 pointCount = reader.varint();
            // Checked before reserving, so a corrupt count cannot ask for more points than the
            // remaining bytes could encode.
            if (reader.failed() || pointCount > reader.remaining() / 2)
                return {};
            Ring ring;
            ring.points.reserve(pointCount);
            qint64 x = 0;
            qint64 y = 0;
            for (quint32 p = 0; p < pointCount; ++p) {
                // Points are stored as steps from the previous one, starting at 0 for each ring;
                // the running sums are scaled to degrees, then projected.
                x += reader.zigzag();
                y += reader.zigzag();
                const double longitude = double(x) * scaleX + translateX;
                const double latitude = double(y) * scaleY + translateY;
                ring.points.append(QPointF(WebMercator::worldX(longitude), WebMercator::worldY(latitude)));
            }
            if (reader.failed())
                return {};
            // Fewer than three points enclose no area. The ring's bytes are already consumed, so
            // the next ring still starts in the right place.
            if (ring.points.size() < 3)
                continue;
            ring.bounds = ring.points.boundingRect();
            level.pointCount += ring.points.size();
            level.rings.append(std::move(ring));
        }
        outline.m_levels.append(std::move(level));
    }
    if (reader.remaining() != 0)
        return {};
    return outline;
}

// Relies on the file storing the coarsest level first and the finest last. The pointer refers into
// this outline and is valid only while its levels are unchanged.
const LandOutline::Level* LandOutline::levelForZoom(double zoom) const {
    if (m_levels.isEmpty())
        return nullptr;
    if (zoom < fineLevelZoom || m_levels.size() == 1)
        return &m_levels.front();
    return &m_levels.back();
}
