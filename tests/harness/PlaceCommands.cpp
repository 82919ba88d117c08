// qn-harness geocode <lat> <lon>
// qn-harness place-search <text>
// qn-harness weather <lat> <lon> [--base-url URL]
// The place and weather services as the editor uses them: the place name an entry would get
// at a point, the matches of a place search (one a line: name, latitude, longitude), and the
// weather summary an entry would get (or why there is none).
#include "HarnessCommand.h"
#include "HarnessTask.h"

#include "editor/LocationWeatherManager.h"
#include "platform/Gazetteer.h"
#include "platform/LocationProvider.h"

#include <QUrl>

namespace {

// Three commands that query the gazetteer or the weather service directly and print what comes
// back; none of them opens a store. Geocode and weather read their coordinates through the same
// two helpers, which print the usage line themselves, so the caller just returns 2. A query that
// yields no name or no weather ends with 1 and a reason on standard error.
std::optional<double> number(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<std::pair<double, double>> point(const QStringList& arguments, const char* usage) {
    // Arguments after the second are ignored, and the size test keeps at() within range when fewer
    // are given.
    const auto latitude = arguments.size() >= 2 ? number(arguments.at(0)) : std::nullopt;
    const auto longitude = arguments.size() >= 2 ? number(arguments.at(1)) : std::nullopt;
    if (!latitude || !longitude) {
        Harness::err(QStringLiteral("usage: qn-harness ") + QString::fromLatin1(usage));
        return std::nullopt;
    }
    return std::make_pair(*latitude, *longitude);
}

int runGeocode(const QStringList& arguments) {
    const auto at = point(arguments, "geocode <lat> <lon>");
    if (!at)
        return 2;
    QFuture<std::optional<Gazetteer::Placemark>> lookup =
        Gazetteer::shared().reverseGeocode(at->first, at->second);
    // This blocks the thread without running an event loop, unlike the weather command, which
    // waits through Harness::await.
    lookup.waitForFinished();
    const std::optional<Gazetteer::Placemark> placemark = lookup.result();
    // A missing placemark and a placemark without a usable name both end in the same message.
    const std::optional<QString> name = placemark ? Gazetteer::placeName(*placemark) : std::nullopt;
    if (!name) {
        Harness::err(QStringLiteral("No place within %1 km").arg(Gazetteer::searchRadiusKm));
        return 1;
    }
    Harness::out(*name);
    return 0;
}

int runPlaceSearch(const QStringList& arguments) {
    // Joining lets several words go unquoted: the arguments New and York search for "New York".
    const QString text = arguments.join(QLatin1Char(' '));
    if (text.trimmed().isEmpty()) {
        Harness::err(QStringLiteral("usage: qn-harness place-search <text>"));
        return 2;
    }
    QFuture<QList<Gazetteer::PlaceMatch>> search = Gazetteer::shared().searchPlaces(text);
    search.waitForFinished();
    // A search without matches prints nothing and still ends with 0.
    for (const Gazetteer::PlaceMatch& match : search.result()) {
        Harness::out(QStringLiteral("%1\t%2\t%3")
                         .arg(match.name, LocationWeatherManager::coordinateText(match.latitude),
                              LocationWeatherManager::coordinateText(match.longitude)));
    }
    return 0;
}

int runWeather(const QStringList& arguments) {
    QStringList rest = arguments;
    QUrl base = LocationWeatherManager::configuredBaseURL();
    const qsizetype option = rest.indexOf(QStringLiteral("--base-url"));
    if (option >= 0) {
        if (option + 1 >= rest.size()) {
            Harness::err(QStringLiteral("--base-url needs an address"));
            return 2;
        }
        base = QUrl(rest.at(option + 1));
        // Option and value must both go before point() reads by position: "--base-url URL 52.5
        // 13.4" becomes "52.5 13.4".
        rest.remove(option, 2);
    }
    const auto at = point(rest, "weather <lat> <lon> [--base-url URL]");
    if (!at)
        return 2;
    // The factory yields null because the coordinates come from the command line, not from a
    // location source.
    LocationProvider noLocation([](QObject*) { return nullptr; });
    LocationWeatherManager manager(noLocation, Gazetteer::shared(), base);
    const LocationWeatherManager::WeatherOutcome outcome =
        Harness::await(manager.fetchWeatherOutcome(at->first, at->second));
    if (const QString* summary = std::get_if<QString>(&outcome)) {
        Harness::out(*summary);
        return 0;
    }
    Harness::err(std::get<LocationWeatherManager::WeatherFailure>(outcome).reason);
    return 1;
}

} // namespace

// The macro builds a static's name from the function's name, so registering one function twice in
// this file would not compile.
QN_HARNESS_COMMAND("geocode", "<lat> <lon>", runGeocode)
QN_HARNESS_COMMAND("place-search", "<text>", runPlaceSearch)
QN_HARNESS_COMMAND("weather", "<lat> <lon> [--base-url URL]", runWeather)
