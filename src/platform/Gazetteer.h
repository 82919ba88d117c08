#pragma once

#include <QFuture>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QThreadPool>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Place names from the GeoNames cities bundled with Debian's libgeonames (about 24,000 towns
// and cities of 15,000 people or more, each with its state and country).
//
// Reverse geocoding gives the nearest city within `searchRadiusKm`, found through a spatial
// index built once (a k-d tree over the cities' points on the unit sphere), never by scanning
// every city. Place search is the library's own name query (prefix matches of names and
// alternative names, the largest places first), after the cities whose whole name the text is,
// read without accents and also in the city's own language ("München" finds Munich).
//
// The index is built on first use, and every query runs on the gazetteer's own worker thread
// (the library is not made for concurrent calls): the main thread only waits on futures.
// The synchronous forms block; they are for workers and tools.
class Gazetteer {
public:
    struct City {
        QString name;
        QString state; // the state, province or region; may be empty
        QString country;
        double latitude = 0;
        double longitude = 0;
        QString countryCode; // ISO 3166 ("DE")
        quint32 population = 0;
        QByteArray geonameID; // the city's GeoNames id
    };

    // What reverse geocoding knows of a point: its town and the town's administrative area.
    struct Placemark {
        std::optional<QString> locality;
        std::optional<QString> administrativeArea;
        double latitude = 0; // where the named city lies
        double longitude = 0;
    };

    // One search result: a display name and its point.
    struct PlaceMatch {
        QString name;
        double latitude = 0;
        double longitude = 0;
    };

    static constexpr double searchRadiusKm = 100;
    static constexpr int maxSearchResults = 50;

    static Gazetteer& shared();

    Gazetteer();
    ~Gazetteer();
    Gazetteer(const Gazetteer&) = delete;
    Gazetteer& operator=(const Gazetteer&) = delete;

    // The nearest city within the radius of a point, or none (open sea, a desert, bad input).
    QFuture<std::optional<Placemark>> reverseGeocode(double latitude, double longitude);
    // Places whose names match the text, largest first, at most maxSearchResults.
    QFuture<QList<PlaceMatch>> searchPlaces(const QString& text);

    std::optional<Placemark> reverseGeocodeNow(double latitude, double longitude);
    QList<PlaceMatch> searchPlacesNow(const QString& text);

    // The index of the nearest city within `radiusKm`, or -1. Through the index.
    int nearestCityIndex(double latitude, double longitude, double radiusKm = searchRadiusKm);
    // The same by looking at every city: the yardstick for the index (tests, benchmarks).
    int nearestCityIndexByScan(double latitude, double longitude, double radiusKm = searchRadiusKm);

    const City& city(int index);
    int cityCount();

    // "locality, administrative area", or the one that is there; none when neither is.
    static std::optional<QString> placeName(const Placemark& placemark);
    // Great-circle distance in kilometres.
    static double distanceKm(double latitude1, double longitude1, double latitude2, double longitude2);

private:
    struct Node;
    void load();
    void ensureLoaded();
    void buildSearchKeys();
    int buildTree(int begin, int end, int depth);

    std::once_flag m_loaded;
    std::once_flag m_searchKeysBuilt;
    std::mutex m_libraryMutex; // the library's name query is called by one thread at a time
    std::vector<City> m_cities;
    std::vector<std::array<double, 3>> m_points; // unit vectors, by city index
    std::vector<int> m_order;                    // city indexes in tree order
    std::vector<Node> m_nodes;
    int m_root = -1;
    std::vector<QString> m_nameKeys;  // by city index: the name without accents, folded
    std::vector<QString> m_localKeys; // the city's own language's name so, when it differs
    QThreadPool m_worker;
};
Q_DECLARE_METATYPE(Gazetteer::PlaceMatch)
