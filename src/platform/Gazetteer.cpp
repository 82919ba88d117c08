/*
 * Answers "which city is near this point" and "which cities bear this name" from city records
 * copied out of libgeonames, which is opened at run time. The first lookup fills the city list,
 * turns each position into a point on a unit sphere and builds a tree over those points; later
 * lookups read these tables without a lock, as they no longer change. Name search needs two
 * further key tables, built at the first search, and goes back to the library for prefix matches.
 * A city's index has the same meaning in the tables and in the library, which ties the parts
 * together. The future-returning calls run the blocking ones on one worker thread.
 */
#include "platform/Gazetteer.h"

#include "platform/BackgroundWork.h"
#include "platform/ConsoleLine.h"
#include "platform/SystemLibrary.h"
#include "platform/TextFolding.h"

#include <QFile>
#include <QHash>
#include <QtConcurrent>
#include <QtEndian>

#include <unicode/locid.h>

// GLib names a struct field "signals", which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include <geonames.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

namespace {

constexpr double earthRadiusKm = 6371.0088;

// Latitude 0, longitude 0 gives (1, 0, 0), and the north pole (0, 0, 1). Longitudes 180 and -180
// give the same point up to rounding, so neither the date line nor the poles need a special case
// in the search.
std::array<double, 3> unitVector(double latitude, double longitude) {
    const double phi = latitude * std::numbers::pi / 180.0;
    const double lambda = longitude * std::numbers::pi / 180.0;
    return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

// Left squared because comparing needs no root; between unit vectors it runs from 0 to 4.
double squaredChord(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The straight-line distance through the sphere that belongs to a distance along its surface:
// both grow together, so the nearest by one is the nearest by the other.
double squaredChordForKm(double km) {
    // The angle is capped at half a turn, beyond which the sine would fall again and a larger
    // radius would reach less far. For 100 km the angle is about 0.0157 and the squared chord
    // about 0.000246.
    const double chord = 2.0 * std::sin(std::min(km / earthRadiusKm, std::numbers::pi) / 2.0);
    return chord * chord;
}

// NaN and infinity are refused first; the bounds themselves count as valid.
bool validPoint(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90 && latitude <= 90 &&
           longitude >= -180 && longitude <= 180;
}

// The library's functions, from libgeonames loaded the first time a place is looked up (with the
// GIO libraries it brings, which nothing else loads). Null when it cannot be had: there are then no
// cities, and every look-up finds none.
struct Geonames {
    // decltype takes each signature from the library's header without calling the function, so the
    // header and the pointer types cannot drift apart.
    decltype(&geonames_get_n_cities) countCities = nullptr;
    decltype(&geonames_get_city) city = nullptr;
    decltype(&geonames_city_get_name) name = nullptr;
    decltype(&geonames_city_get_state) state = nullptr;
    decltype(&geonames_city_get_country) country = nullptr;
    decltype(&geonames_city_get_latitude) latitude = nullptr;
    decltype(&geonames_city_get_longitude) longitude = nullptr;
    decltype(&geonames_city_get_country_code) countryCode = nullptr;
    decltype(&geonames_city_get_population) population = nullptr;
    decltype(&geonames_city_free) freeCity = nullptr;
    decltype(&geonames_query_cities_sync) query = nullptr;
};

// The static is initialised once, also when several threads arrive together. A failure is
// remembered too: the message is printed once and the library is not tried again in this process.
const Geonames* geonames() {
    static const std::optional<Geonames> loaded = []() -> std::optional<Geonames> {
        // Static, so that the library object outlives this initialiser, as the function pointers
        // copied from it do.
        static SystemLibrary library("libgeonames.so.0");
        Geonames functions;
        library.resolve(functions.countCities, "geonames_get_n_cities");
        library.resolve(functions.city, "geonames_get_city");
        library.resolve(functions.name, "geonames_city_get_name");
        library.resolve(functions.state, "geonames_city_get_state");
        library.resolve(functions.country, "geonames_city_get_country");
        library.resolve(functions.latitude, "geonames_city_get_latitude");
        library.resolve(functions.longitude, "geonames_city_get_longitude");
        library.resolve(functions.countryCode, "geonames_city_get_country_code");
        library.resolve(functions.population, "geonames_city_get_population");
        library.resolve(functions.freeCity, "geonames_city_free");
        library.resolve(functions.query, "geonames_query_cities_sync");
        if (!library.isUsable()) {
            printConsoleLine(QStringLiteral("Place names cannot be looked up: %1").arg(library.problem()),
                             stderr);
            return std::nullopt;
        }
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

QString text(const gchar* value) {
    return value ? QString::fromUtf8(value) : QString();
}

// The library's own translations of city names, a catalog per language keyed by the city's
// GeoNames id: the names a city's own people write (München, Köln) stand in its country's
// language. Reads a GNU message catalog; an unreadable one gives no names.
QHash<QByteArray, QString> catalogNames(const QString& language, const QSet<QByteArray>& wanted) {
    QHash<QByteArray, QString> names;
    QFile file(QStringLiteral("/usr/share/locale/%1/LC_MESSAGES/geonames.mo").arg(language));
    if (wanted.isEmpty() || !file.open(QIODevice::ReadOnly))
        return names;
    const QByteArray data = file.readAll();
    // The last header word read below starts at byte 16, so 20 bytes are the least that hold them
    // all.
    if (data.size() < 20)
        return names;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    // A catalog may be written in either byte order; the magic number tells which, and the other
    // words are then read the same way.
    const bool little = qFromLittleEndian<quint32>(bytes) == 0x950412de;
    if (!little && qFromBigEndian<quint32>(bytes) != 0x950412de)
        return names;
    // Words are widened to 64 bits so that -1 can mean "outside the file" without clashing with a
    // real value, and so that sums of offsets and lengths cannot wrap.
    const auto word = [&](qsizetype at) -> qint64 {
        if (at < 0 || at + 4 > data.size())
            return -1;
        return little ? qFromLittleEndian<quint32>(bytes + at) : qFromBigEndian<quint32>(bytes + at);
    };
    const qint64 count = word(8);
    const qint64 originals = word(12);
    const qint64 translations = word(16);
    // A table entry takes 8 bytes, the length and then the offset of its string. With a table at
    // 28, entry 2 has its length at 44 and its offset at 48. A string reaching past the end of the
    // file comes back empty.
    const auto string = [&](qint64 table, qint64 i) -> QByteArray {
        const qint64 length = word(table + 8 * i);
        const qint64 offset = word(table + 8 * i + 4);
        if (length < 0 || offset < 0 || offset + length > data.size())
            return {};
        return QByteArray(data.constData() + offset, length);
    };
    for (qint64 i = 0; i < count; ++i) {
        const QByteArray id = string(originals, i);
        if (wanted.contains(id))
            names.insert(id, QString::fromUtf8(string(translations, i)));
    }
    return names;
}

// The language most people of a country write, from ICU's likely subtags ("DE" gives "de").
QString countryLanguage(const QString& countryCode) {
    UErrorCode status = U_ZERO_ERROR;
    // "und" stands for an undetermined language, which leaves ICU to fill it in from the country.
    // On failure the result is empty, and the caller then looks for no local names.
    icu::Locale locale("und", countryCode.toLatin1().constData());
    locale.addLikelySubtags(status);
    return U_SUCCESS(status) ? QString::fromLatin1(locale.getLanguage()) : QString();
}

} // namespace

// One city of the tree. Along `axis` (0 to 2), cities under `left` have coordinates no greater
// than this one's and those under `right` none smaller. Both are indexes into m_nodes, -1 for no
// child.
struct Gazetteer::Node {
    int city = -1;
    int axis = 0;
    int left = -1;
    int right = -1;
};

Gazetteer& Gazetteer::shared() {
    static Gazetteer gazetteer;
    return gazetteer;
}

// With a single thread, queued lookups run one after another.
Gazetteer::Gazetteer() {
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("Gazetteer"));
}

// Queued lookups hold a bare `this`, so they must end before the tables are destroyed.
Gazetteer::~Gazetteer() {
    m_worker.waitForDone();
}

// Callers that arrive during the first load wait for it to finish, so the synchronous forms may be
// called from several threads.
void Gazetteer::ensureLoaded() {
    std::call_once(m_loaded, [this] { load(); });
}

// Holds the library mutex to the end. It is not recursive, so nothing called from here may lock it
// again.
void Gazetteer::load() {
    std::lock_guard lock(m_libraryMutex);
    const Geonames* library = geonames();
    const int count = library ? std::max(0, int(library->countCities())) : 0;
    m_cities.reserve(count);
    m_points.reserve(count);
    for (int i = 0; i < count; ++i) {
        GeonamesCity* entry = library->city(i);
        City city;
        if (entry) {
            city.name = text(library->name(entry));
            city.state = text(library->state(entry));
            city.country = text(library->country(entry));
            city.latitude = library->latitude(entry);
            city.longitude = library->longitude(entry);
            city.countryCode = text(library->countryCode(entry));
            city.population = library->population(entry);
            if (g_variant_n_children(entry) > 0) {
                const gchar* id = nullptr;
                // "&s" lends the string from inside the entry, so it is copied into geonameID
                // before the entry is freed.
                g_variant_get_child(entry, 0, "&s", &id);
                city.geonameID = id ? QByteArray(id) : QByteArray();
            }
            library->freeCity(entry);
        }
        // Added even when the library gave no entry: skipping one would shift the later cities
        // away from the library's numbering, which search results rely on.
        m_cities.push_back(city);
        m_points.push_back(unitVector(city.latitude, city.longitude));
    }
    m_order.resize(count);
    for (int i = 0; i < count; ++i)
        m_order[i] = i;
    // Cities the library could not give us (no name) never answer a lookup.
    const auto named = std::stable_partition(m_order.begin(), m_order.end(),
                                             [this](int i) { return !m_cities[i].name.isEmpty(); });
    // Dropped only from the tree order; they keep their places in m_cities and m_points.
    m_order.erase(named, m_order.end());
    m_nodes.reserve(m_order.size());
    m_root = buildTree(0, int(m_order.size()), 0);
}

// Builds the subtree for the half-open range of m_order from `begin` to `end` and returns its node
// index, or -1 for an empty range. It reorders m_order within that range only.
int Gazetteer::buildTree(int begin, int end, int depth) {
    if (begin >= end)
        return -1;
    // Split along the axis on which this group spreads most.
    std::array<double, 3> low{2, 2, 2};
    // Coordinates lie between -1 and 1, so the first point replaces these start values.
    std::array<double, 3> high{-2, -2, -2};
    for (int i = begin; i < end; ++i) {
        const auto& p = m_points[m_order[i]];
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (high[a] - low[a] > high[axis] - low[axis])
            axis = a;
    }
    // For a range of 5 this leaves two cities on each side, for 4 two and one. Halving keeps the
    // tree shallow, which the search's fixed stack depends on.
    const int middle = begin + (end - begin) / 2;
    // Only the middle element gets its sorted place, which is all a split needs. Cities with an
    // equal coordinate may land on either side.
    std::nth_element(m_order.begin() + begin, m_order.begin() + middle, m_order.begin() + end,
                     [this, axis](int a, int b) { return m_points[a][axis] < m_points[b][axis]; });
    // Kept as an index because the recursion below appends to m_nodes, and a reference would
    // dangle if the vector grew.
    const int node = int(m_nodes.size());
    m_nodes.push_back(Node{m_order[middle], axis, -1, -1});
    const int left = buildTree(begin, middle, depth + 1);
    const int right = buildTree(middle + 1, end, depth + 1);
    m_nodes[node].left = left;
    m_nodes[node].right = right;
    return node;
}

int Gazetteer::nearestCityIndex(double latitude, double longitude, double radiusKm) {
    ensureLoaded();
    if (!validPoint(latitude, longitude) || m_root < 0)
        return -1;
    const auto target = unitVector(latitude, longitude);
    // Starting at the radius rather than at infinity prunes far branches from the first node on,
    // and leaves -1 when no city is within reach.
    double best = squaredChordForKm(radiusKm);
    int bestCity = -1;
    // Depth-first descent, nearer side first; a far side is visited only when the splitting
    // plane is closer than the best so far.
    int stack[64];
    // Each visit takes one entry and adds at most two, so the stack grows by at most one per
    // level. Some 24,000 cities make about 15 levels, well below 64.
    int depth = 0;
    stack[depth++] = m_root;
    while (depth > 0) {
        const Node& node = m_nodes[stack[--depth]];
        const auto& point = m_points[node.city];
        const double d = squaredChord(point, target);
        if (d <= best) {
            best = d;
            bestCity = node.city;
        }
        // The signed distance from the target to the splitting plane, in the same units as the
        // chord. With `best` at 0.000246, a delta of 0.02 squares to 0.0004 and rules out the far
        // side.
        const double delta = target[node.axis] - point[node.axis];
        const int nearSide = delta < 0 ? node.left : node.right;
        const int farSide = delta < 0 ? node.right : node.left;
        // Pushed before the near side so that it is popped after it. The test uses the best
        // distance known now, which can cost an extra visit but cannot miss a nearer city.
        if (farSide >= 0 && delta * delta <= best && depth < 64)
            stack[depth++] = farSide;
        if (nearSide >= 0 && depth < 64)
            stack[depth++] = nearSide;
    }
    return bestCity;
}

int Gazetteer::nearestCityIndexByScan(double latitude, double longitude, double radiusKm) {
    ensureLoaded();
    if (!validPoint(latitude, longitude))
        return -1;
    const auto target = unitVector(latitude, longitude);
    double best = squaredChordForKm(radiusKm);
    int bestCity = -1;
    // Goes through m_order, not m_cities, so that nameless cities are left out as they are in the
    // tree.
    for (int i : m_order) {
        const double d = squaredChord(m_points[i], target);
        if (d <= best) {
            best = d;
            bestCity = i;
        }
    }
    return bestCity;
}

// Throws std::out_of_range for a bad index, so a -1 from nearestCityIndex() must be caught first.
// The reference stays good as long as the gazetteer, since m_cities does not change after loading.
const Gazetteer::City& Gazetteer::city(int index) {
    ensureLoaded();
    return m_cities.at(index);
}

// Counts nameless entries too: it is the bound for city(), not the number of cities that can be
// found.
int Gazetteer::cityCount() {
    ensureLoaded();
    return int(m_cities.size());
}

std::optional<Gazetteer::Placemark> Gazetteer::reverseGeocodeNow(double latitude, double longitude) {
    const int index = nearestCityIndex(latitude, longitude);
    if (index < 0)
        return std::nullopt;
    const City& found = m_cities[index];
    Placemark placemark;
    placemark.locality = found.name;
    // An empty state stays unset, otherwise placeName() would end in a stray comma.
    if (!found.state.isEmpty())
        placemark.administrativeArea = found.state;
    placemark.latitude = found.latitude;
    placemark.longitude = found.longitude;
    return placemark;
}

// Needs m_cities loaded. The first pass groups city ids by language so that each catalog is read
// once; the second makes the keys.
void Gazetteer::buildSearchKeys() {
    // Each city's name and its own people's name for it, without accents and in folded case.
    QHash<QString, QSet<QByteArray>> idsByLanguage;
    QHash<QString, QString> languageOfCountry;
    for (const City& city : m_cities) {
        auto language = languageOfCountry.constFind(city.countryCode);
        if (language == languageOfCountry.cend())
            language = languageOfCountry.insert(city.countryCode, countryLanguage(city.countryCode));
        if (!language->isEmpty() && !city.geonameID.isEmpty())
            idsByLanguage[*language].insert(city.geonameID);
    }
    QHash<QByteArray, QString> localNames;
    for (auto it = idsByLanguage.cbegin(); it != idsByLanguage.cend(); ++it)
        localNames.insert(catalogNames(it.key(), it.value()));
    m_nameKeys.reserve(m_cities.size());
    m_localKeys.reserve(m_cities.size());
    // Each city gets an entry in both lists, nameless ones included, so that they can be read by
    // city index.
    for (const City& city : m_cities) {
        m_nameKeys.push_back(TextFolding::withoutAccents(city.name));
        const QString local = localNames.value(city.geonameID);
        const QString localKey = local.isEmpty() ? QString() : TextFolding::withoutAccents(local);
        // A local name that folds to the same key as the plain name would add no match, so it is
        // left empty.
        m_localKeys.push_back(localKey == m_nameKeys.back() ? QString() : localKey);
    }
}

QList<Gazetteer::PlaceMatch> Gazetteer::searchPlacesNow(const QString& text) {
    ensureLoaded();
    // Built apart from the tree, so that reverse geocoding alone does not read the catalogs. It
    // has to follow ensureLoaded().
    std::call_once(m_searchKeysBuilt, [this] { buildSearchKeys(); });
    const QString simplified = text.simplified();
    QList<PlaceMatch> matches;
    if (simplified.isEmpty())
        return matches;
    std::vector<int> found;
    std::unordered_set<int> listed;

    // A name typed whole, with or without its accents or in its own people's language ("Zürich",
    // "Zurich", "München"), finds that city first: the largest of that name first.
    const QString key = TextFolding::withoutAccents(simplified);
    std::vector<int> named;
    for (int i = 0; i < int(m_cities.size()); ++i) {
        if (!m_cities[i].name.isEmpty() && (m_nameKeys[i] == key || m_localKeys[i] == key))
            named.push_back(i);
    }
    // Stable, so cities of equal population keep the library's order.
    std::stable_sort(named.begin(), named.end(),
                     [this](int a, int b) { return m_cities[a].population > m_cities[b].population; });
    for (int index : named) {
        // `listed` also carries over to the library's results below, so a city found by its whole
        // name is not shown again.
        if (listed.insert(index).second)
            found.push_back(index);
    }

    // Then the library's own query (prefixes of names), of the text as typed and without its
    // accents, which the library's names mostly lack.
    QList<QByteArray> queries{simplified.toUtf8()};
    if (key != TextFolding::searchForm(simplified))
        queries << key.toUtf8();
    for (const QByteArray& query : std::as_const(queries)) {
        guint length = 0;
        gint* indexes = nullptr;
        {
            // Locked for the library call alone; the results are sorted out after it is released.
            std::lock_guard lock(m_libraryMutex);
            if (const Geonames* library = geonames())
                indexes =
                    library->query(query.constData(), GEONAMES_QUERY_DEFAULT, &length, nullptr, nullptr);
        }
        for (guint i = 0; i < length; ++i) {
            // The library's index serves directly for m_cities; one out of range or nameless is
            // passed over.
            const int index = indexes[i];
            if (index >= 0 && index < int(m_cities.size()) && !m_cities[index].name.isEmpty() &&
                listed.insert(index).second)
                found.push_back(index);
        }
        // g_free accepts null, so a query that gave nothing needs no case of its own.
        g_free(indexes);
    }

    for (int index : found) {
        if (matches.size() >= maxSearchResults)
            break;
        const City& city = m_cities[index];
        Placemark placemark;
        placemark.locality = city.name;
        // Leaves out a state named like its city, giving "Berlin" rather than "Berlin, Berlin".
        if (!city.state.isEmpty() && city.state != city.name)
            placemark.administrativeArea = city.state;
        matches.push_back(
            PlaceMatch{placeName(placemark).value_or(city.name), city.latitude, city.longitude});
    }
    return matches;
}

QFuture<std::optional<Gazetteer::Placemark>> Gazetteer::reverseGeocode(double latitude, double longitude) {
    return BackgroundWork::startOn(
        m_worker, [this, latitude, longitude] { return reverseGeocodeNow(latitude, longitude); });
}

// The text is captured by value, as the search may run after the caller's string is gone.
QFuture<QList<Gazetteer::PlaceMatch>> Gazetteer::searchPlaces(const QString& text) {
    return BackgroundWork::startOn(m_worker, [this, text] { return searchPlacesNow(text); });
}

std::optional<QString> Gazetteer::placeName(const Placemark& placemark) {
    QStringList parts;
    if (placemark.locality)
        parts << *placemark.locality;
    if (placemark.administrativeArea)
        parts << *placemark.administrativeArea;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(", "));
}

// Undoes squaredChordForKm(): half the chord is the sine of half the angle. Rounding could push
// that just over 1 for opposite points, where asin gives NaN, hence the cap; such points come out
// at about 20,015 km.
double Gazetteer::distanceKm(double latitude1, double longitude1, double latitude2, double longitude2) {
    const double chord =
        std::sqrt(squaredChord(unitVector(latitude1, longitude1), unitVector(latitude2, longitude2)));
    return 2.0 * earthRadiusKm * std::asin(std::min(1.0, chord / 2.0));
}
