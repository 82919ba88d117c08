/*
 * Checks the calculations behind the map without a window or a store: the keys that join entries
 * into one place, the colour read from a journal's text, the merging of close places and the
 * outline of the land. A key has two forms that must agree, a text and a whole number for values
 * small enough to fit. The tables also fix results at the edges, such as ties in rounding,
 * oversized coordinates and colours with too few digits.
 */
#include "entrylist/map/LandOutline.h"
#include "entrylist/map/MarkerClustering.h"
#include "entrylist/map/UniqueLocationAnnotation.h"
#include "entrylist/map/WebMercator.h"

#include <QFile>
#include <QLocale>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

// The process and Qt locales are German for the test's lifetime: decimal commas all round.
class GermanLocale {
public:
    // setlocale() returns a pointer whose text the next call may overwrite, so the old name is
    // copied into a string before the change. If the German C locale is not installed, that call
    // changes nothing and only Qt's locale is German.
    GermanLocale() : m_qt(QLocale()), m_c(std::setlocale(LC_NUMERIC, nullptr)) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~GermanLocale() {
        QLocale::setDefault(m_qt);
        std::setlocale(LC_NUMERIC, m_c.c_str());
    }

private:
    QLocale m_qt;
    std::string m_c;
};

MapEntryCoordinate at(std::optional<double> latitude, std::optional<double> longitude) {
    return {latitude, longitude};
}

} // namespace

TEST(MapLocationsTest, LocationKeyHasFiveDecimalsAndNoLocaleSeparators) {
    GermanLocale german;
    struct Case {
        double latitude;
        double longitude;
        const char* key;
    };
    // Keys are not limited to real coordinates, and a small negative value keeps its sign:
    // -0.000004 becomes -0.00000, which is another key than 0.00000.
    const Case cases[] = {
        {48.858370, 2.294481, "48.85837,2.29448"},
        {48.858372, 2.294479, "48.85837,2.29448"},
        {-33.856784, 151.215297, "-33.85678,151.21530"},
        {0, 0, "0.00000,0.00000"},
        {1234.5, -0.000004, "1234.50000,-0.00000"},
        {0.015625, -0.000015, "0.01562,-0.00002"}, // exact ties go to the even digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapLocations::locationKey(c.latitude, c.longitude).toStdString(), c.key);
}

TEST(MapLocationsTest, NumericKeysAreEqualExactlyWhenTheWrittenKeysAre) {
    // Values at and next to the rounding boundaries of the fifth decimal, both signs.
    QList<double> values{0.0, -0.0, 0.015625, -0.015625, 2.5e-6, 1e10, 123456789.123455};
    for (int i = 0; i < 2000; ++i) {
        // Lies midway between two values of five decimals: i = 0 gives 0.000005, i = 1 gives
        // 0.370015. The nearest doubles on either side are tried as well.
        const double boundary = (2 * i + 1) / 200000.0 + i * 0.37;
        values << boundary << std::nextafter(boundary, 0.0) << std::nextafter(boundary, 1e9) << -boundary;
    }
    for (double a : values) {
        const auto digits = MapLocations::fixedFiveDigits(a);
        ASSERT_TRUE(digits.has_value()) << a;
        // The digits spell the written text back.
        const qint64 whole = *digits >> 1;
        const QString spelled = QStringLiteral("%1%2.%3")
                                    .arg((*digits & 1) ? QStringLiteral("-") : QString())
                                    .arg(whole / 100000)
                                    .arg(whole % 100000, 5, 10, QLatin1Char('0'));
        EXPECT_EQ(spelled, MapLocations::fixedFive(a)) << a;
    }
    EXPECT_FALSE(MapLocations::fixedFiveDigits(1e300));
    EXPECT_FALSE(MapLocations::fixedFiveDigits(std::numeric_limits<double>::infinity()));
}

TEST(MapLocationsTest, GroupsEntriesByKeyCountingThemAtTheLastEntrysPlace) {
    const auto groups = MapLocations::group({
        at(48.858370, 2.294481),
        at(40.0, std::nullopt), // no longitude: not shown
        at(-33.856784, 151.215297),
        at(48.858372, 2.294479),
        at(std::nullopt, 10.0),
        at(std::numeric_limits<double>::quiet_NaN(), 1.0),
        at(std::numeric_limits<double>::infinity(), 1.0),
        at(1e300, 5.0), // too large for whole-number keys: grouped by its text
        at(1e300, 5.0),
    });
    // Groups come in the order of their first entries. The four entries with a missing, NaN or
    // infinite coordinate are left out, and the other five make groups of 2, 1 and 2. The first
    // group's place is that of its second entry, 48.858372.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].locationKey, QStringLiteral("48.85837,2.29448"));
    EXPECT_EQ(groups[0].count, 2);
    EXPECT_DOUBLE_EQ(groups[0].latitude, 48.858372);
    EXPECT_DOUBLE_EQ(groups[0].longitude, 2.294479);
    EXPECT_EQ(groups[1].locationKey, QStringLiteral("-33.85678,151.21530"));
    EXPECT_EQ(groups[1].count, 1);
    EXPECT_EQ(groups[2].count, 2);
    EXPECT_TRUE(MapLocations::group({}).isEmpty());
}

TEST(MapLocationsTest, MarkerColourReadsAlphaLastAndTransparentWithoutDigits) {
    struct Case {
        const char* text;
        QColor expected;
    };
    // The digits are read as one hexadecimal number whose last byte is the opacity; six digits get
    // full opacity. "#F00" stays the number 0x00000F00, so blue is 0F and the opacity 0.
    const Case cases[] = {
        {"#FF0000", QColor(255, 0, 0, 255)},
        {"  #34C759\n", QColor(0x34, 0xC7, 0x59, 255)},
        {"#007AFF80", QColor(0x00, 0x7A, 0xFF, 128)},
        {"FF9500", QColor(255, 0x95, 0, 255)},
        {"#F00", QColor(0, 0, 0x0F, 0)}, // three digits: no opacity added
        {"0x11223344", QColor(0x11, 0x22, 0x33, 0x44)},
        {"12zz34", QColor(0, 0, 0, 0x12)}, // digits up to the first non-digit
        {"none", QColor(0, 0, 0, 0)},
        {"", QColor(0, 0, 0, 0)},
        {"#FFFFFFFFFFFFFFFFFF", QColor(255, 255, 255, 255)}, // beyond 64 bits: saturates
    };
    for (const Case& c : cases) {
        const QColor color = MapLocations::markerColorFromHex(QString::fromLatin1(c.text));
        EXPECT_EQ(color.rgba(), c.expected.rgba()) << c.text;
    }
}

TEST(MapLocationsTest, ClusterShowsTheSumOfItsPlacesCountsAndSplitsWhenZoomedIn) {
    // Two places about 40 m apart, and one on the other side of the world.
    const QList<QPointF> positions{WebMercator::toWorld(48.8584, 2.2945),
                                   WebMercator::toWorld(48.8587, 2.2949),
                                   WebMercator::toWorld(-33.8568, 151.2153)};
    const QList<qint64> counts{3, 1, 5};

    // Positions and counts belong together by index. The two near places merge into 3 + 1 = 4
    // entries; the cluster shows that sum, not its 2 places.
    const auto far = MarkerClustering::cluster(positions, counts, 3);
    ASSERT_EQ(far.size(), 2);
    EXPECT_TRUE(far[0].isCluster());
    EXPECT_EQ(far[0].count, 4);
    EXPECT_FALSE(far[1].isCluster());
    EXPECT_EQ(far[1].count, 5);

    const auto near = MarkerClustering::cluster(positions, counts, 19);
    ASSERT_EQ(near.size(), 3);
    for (const MapMarker& marker : near)
        EXPECT_FALSE(marker.isCluster());

    EXPECT_TRUE(MarkerClustering::cluster({}, {}, 5).isEmpty());
}

TEST(MapLocationsTest, BundledLandOutlineKnowsLandFromSea) {
    const LandOutline& land = LandOutline::shared();
    ASSERT_EQ(land.levels().size(), 2);
    auto isLand = [](const LandOutline::Level& level, double latitude, double longitude) {
        QPainterPath path;
        // With the odd-even rule a point inside two rings is outside again: the Caspian Sea lies
        // within Eurasia's ring and its own, so it reads as sea.
        path.setFillRule(Qt::OddEvenFill);
        for (const auto& ring : level.rings)
            path.addPolygon(ring.points);
        return path.contains(WebMercator::toWorld(latitude, longitude));
    };
    for (const LandOutline::Level& level : land.levels()) {
        EXPECT_GT(level.pointCount, 1000);
        EXPECT_TRUE(isLand(level, 23.0, 10.0));     // Sahara
        EXPECT_TRUE(isLand(level, -25.0, 134.0));   // Australia
        EXPECT_TRUE(isLand(level, 48.85, 2.35));    // Paris
        EXPECT_FALSE(isLand(level, 30.0, -40.0));   // mid-Atlantic
        EXPECT_FALSE(isLand(level, -40.0, -120.0)); // South Pacific
        EXPECT_FALSE(isLand(level, 42.0, 50.5));    // the Caspian Sea, a hole in Eurasia
    }
    EXPECT_LT(land.levels().front().pointCount, land.levels().back().pointCount);
    // Addresses are compared, so levelForZoom() has to return a level of the shared outline
    // itself, not a copy.
    EXPECT_EQ(land.levelForZoom(1), &land.levels().front());
    EXPECT_EQ(land.levelForZoom(8), &land.levels().back());
}

TEST(MapLocationsTest, MalformedLandFilesReadAsNoLand) {
    QFile file(QStringLiteral(":/geodata/land.qnland"));
    (void)LandOutline::shared(); // registers the resource
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    // The untouched bytes do read as land, so an empty result below comes from the damage done to
    // them.
    ASSERT_FALSE(LandOutline::fromBytes(good).isEmpty());

    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    QByteArray hugeCount = good.left(8);
    hugeCount.append("\xff\xff\xff\xff", 4);
    // In a varint a set high bit means that another byte follows. These sixteen bytes never end
    // the number and would carry 112 bits, more than a 64-bit value holds.
    QByteArray endlessVarint = good.left(52);
    endlessVarint.append(QByteArray(16, '\xff'));
    // One byte too many is enough to refuse the whole file: the data has to end where the outline
    // does.
    QByteArray trailing = good;
    trailing.append('\0');
    const QByteArray malformed[] = {
        QByteArray(),  good.left(7), wrongMagic, hugeCount, good.left(good.size() / 2),
        endlessVarint, trailing};
    for (const QByteArray& bytes : malformed)
        EXPECT_TRUE(LandOutline::fromBytes(bytes).isEmpty()) << bytes.size();
}
