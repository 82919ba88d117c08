/*
 * Checks finding the nearest city to a point and finding cities by name, against the loaded city
 * list. Fixed places pin down the expected names, while random points compare the indexed lookup
 * with a plain scan, which serves as the reference. Both lookups give an index that city() turns
 * into coordinates, and placeName() turns a placemark into text. The expected names follow the
 * list's own spelling, so replacing the list can change them.
 */
#include "platform/Gazetteer.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

TEST(Gazetteer, ReverseGeocodingNamesTheNearestCityWithinTheRadius) {
    Gazetteer& gazetteer = Gazetteer::shared();
    ASSERT_GT(gazetteer.cityCount(), 20000);

    const auto paris = gazetteer.reverseGeocodeNow(48.8566, 2.3522);
    ASSERT_TRUE(paris);
    EXPECT_EQ(paris->locality, QStringLiteral("Paris"));
    EXPECT_EQ(Gazetteer::placeName(*paris), QStringLiteral("Paris, Île-de-France Region"));

    // Southern and western hemispheres.
    const auto sydney = gazetteer.reverseGeocodeNow(-33.8688, 151.2093);
    ASSERT_TRUE(sydney);
    EXPECT_EQ(sydney->locality, QStringLiteral("Sydney"));
    const auto buenosAires = gazetteer.reverseGeocodeNow(-34.6037, -58.3816);
    ASSERT_TRUE(buenosAires);
    EXPECT_EQ(Gazetteer::placeName(*buenosAires), QStringLiteral("Buenos Aires, Buenos Aires F.D."));

    // Across the date line: the nearest city may lie on the other side of ±180°.
    const int near = gazetteer.nearestCityIndex(-18.0, 179.999, 2000);
    // Longitude 179.999 is a thousandth of a degree from the line, so a search that took
    // longitudes as plain numbers would see a city at -179.9 as almost 360 degrees away. No city
    // is named here; the scan decides.
    EXPECT_EQ(near, gazetteer.nearestCityIndexByScan(-18.0, 179.999, 2000));

    // Open sea, and points that are not points.
    EXPECT_FALSE(gazetteer.reverseGeocodeNow(-40.0, -130.0));
    EXPECT_FALSE(gazetteer.reverseGeocodeNow(qQNaN(), 0));
    // Latitude ends at 90 and longitude at 180. Beyond them, as with NaN, the answer is no place,
    // not a wrapped or clamped one.
    EXPECT_FALSE(gazetteer.reverseGeocodeNow(91, 0));
    EXPECT_FALSE(gazetteer.reverseGeocodeNow(0, 180.5));
}

TEST(Gazetteer, TheIndexFindsWhatAScanOfEveryCityFinds) {
    Gazetteer& gazetteer = Gazetteer::shared();
    // The fixed seed gives the same 3000 points in each run, so a failing point can be reproduced.
    QRandomGenerator random(20240503);
    for (int i = 0; i < 3000; ++i) {
        const double latitude = random.bounded(180.0) - 90.0;
        const double longitude = random.bounded(360.0) - 180.0;
        // 20000 km is close to half the way round the Earth, so every third point has practically
        // the whole globe in reach. The others use the normal radius, where both searches may find
        // nothing and agree on that.
        const double radius = i % 3 == 0 ? 20000 : Gazetteer::searchRadiusKm;
        const int byIndex = gazetteer.nearestCityIndex(latitude, longitude, radius);
        const int byScan = gazetteer.nearestCityIndexByScan(latitude, longitude, radius);
        // A negative index means no city. If just one search finds something, the asserts fail,
        // since a tie cannot explain that.
        if (byIndex != byScan) {
            // Two cities at the very same distance may both be right.
            ASSERT_GE(byIndex, 0) << latitude << "," << longitude;
            ASSERT_GE(byScan, 0) << latitude << "," << longitude;
            const auto& a = gazetteer.city(byIndex);
            const auto& b = gazetteer.city(byScan);
            EXPECT_NEAR(Gazetteer::distanceKm(latitude, longitude, a.latitude, a.longitude),
                        Gazetteer::distanceKm(latitude, longitude, b.latitude, b.longitude), 1e-6);
        }
    }
}

TEST(Gazetteer, PlaceNameJoinsLocalityAndAreaThatArePresent) {
    using P = Gazetteer::Placemark;
    // An absent part differs from an empty one: nullopt drops the part and its comma, an empty
    // string keeps both.
    struct Case {
        std::optional<QString> locality;
        std::optional<QString> area;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {QStringLiteral("Lisbon"), QStringLiteral("Lisbon District"),
         QStringLiteral("Lisbon, Lisbon District")},
        {std::nullopt, QStringLiteral("Texas"), QStringLiteral("Texas")},
        {QStringLiteral("Paris"), std::nullopt, QStringLiteral("Paris")},
        {QString(), QString(), QStringLiteral(", ")}, // present, though empty
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        P placemark;
        placemark.locality = c.locality;
        placemark.administrativeArea = c.area;
        EXPECT_EQ(Gazetteer::placeName(placemark), c.expected);
    }
}

TEST(Gazetteer, SearchByNameOffTheMainThread) {
    Gazetteer& gazetteer = Gazetteer::shared();
    // Outer spaces and lower case in the query must not matter.
    QFuture<QList<Gazetteer::PlaceMatch>> search = gazetteer.searchPlaces(QStringLiteral("  springfield "));
    search.waitForFinished();
    const QList<Gazetteer::PlaceMatch> matches = search.result();
    ASSERT_GE(matches.size(), 3);
    QStringList names;
    for (const auto& match : matches)
        names << match.name;
    // Places that share a name are told apart by their state.
    EXPECT_TRUE(names.contains(QStringLiteral("Springfield, Illinois"))) << names.join('|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Springfield, Massachusetts")));
    const auto berlin = gazetteer.searchPlacesNow(QStringLiteral("Berlin"));
    ASSERT_FALSE(berlin.isEmpty());
    EXPECT_EQ(berlin.front().name, QStringLiteral("Berlin")); // the state of the same name is not repeated
    // 0.05 degrees of latitude is about 5.5 km, enough to tell the German capital from a distant
    // namesake.
    EXPECT_NEAR(berlin.front().latitude, 52.52, 0.05);

    EXPECT_TRUE(gazetteer.searchPlacesNow(QStringLiteral(" \n\t")).isEmpty());
    EXPECT_TRUE(gazetteer.searchPlacesNow(QStringLiteral("xyzzyqq")).isEmpty());
}

TEST(Gazetteer, ANameTypedWithOrWithoutItsAccentsFindsTheCityFirst) {
    Gazetteer gazetteer;
    // What is typed, and the start of the name the city is listed under.
    const std::pair<const char*, const char*> cities[] = {
        {"Zurich", "Zurich, "},          {"Z\u00fcrich", "Zurich, "},
        {"zurich", "Zurich, "},          {"M\u00fcnchen", "Munich, "},
        {"Munchen", "Munich, "},         {"K\u00f6ln", "Cologne, "},
        {"Malm\u00f6", "Malmo, "},       {"Krak\u00f3w", "Krakow, "},
        {"Montr\u00e9al", "Montreal, "}, {"Reykjav\u00edk", "Reykjavik, "},
        {"Gda\u0144sk", "Gdansk, "},     {"GDANSK", "Gdansk, "},
    };
    for (const auto& [typed, city] : cities) {
        const auto found = gazetteer.searchPlacesNow(QString::fromUtf8(typed));
        ASSERT_FALSE(found.isEmpty()) << typed;
        // The comma in the expected start makes the whole city name count, so a longer name that
        // merely begins with Zurich would not pass.
        EXPECT_TRUE(found.front().name.startsWith(QString::fromUtf8(city)))
            << typed << ": " << found.front().name.toStdString();
    }
    // Typing on from an accented letter still lists places as the name grows.
    EXPECT_TRUE(gazetteer.searchPlacesNow(QStringLiteral("Z\u00fcr"))
                    .front()
                    .name.startsWith(QStringLiteral("Zurich")));
}
