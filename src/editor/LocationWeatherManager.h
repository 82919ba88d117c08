#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

class Gazetteer;
class JournalEntry;
class LocationProvider;
class ModelContext;

// The one service that gives an entry its place and weather: the machine's current position,
// the nearest town's name, and a one-line summary of the current weather ("71°F, Partly
// Cloudy") from a public forecast service that answers "/v1/forecast".
//
// The forecast service's base address is the setting "weatherServiceBaseURL" (the public
// service by default). Only https is spoken, except to a loopback address, where plain http is
// accepted (tests and tools run a local stand-in there). TLS errors are never ignored.
//
// Main thread only.
class LocationWeatherManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* baseURLSettingKey = "weatherServiceBaseURL";
    static constexpr const char* defaultBaseURL = "https://api.open-meteo.com";
    // The longest silence between two pieces of the answer.
    static constexpr std::chrono::milliseconds defaultTransferTimeout{15000};
    // The longest a whole request may take, however the answer trickles in: the fill saves the
    // place only after the weather, so the weather must not hold it back for long.
    static constexpr std::chrono::milliseconds defaultRequestDeadline{20000};
    // A forecast answer is a few hundred bytes; anything past this is not one. The body is
    // taken as it arrives and the request ends at this size, so no answer makes us hold more.
    static constexpr qint64 maxAnswerBytes = 1 << 20;

    LocationWeatherManager(LocationProvider& location, Gazetteer& gazetteer, QUrl baseURL,
                           std::chrono::milliseconds transferTimeout = defaultTransferTimeout,
                           std::chrono::milliseconds requestDeadline = defaultRequestDeadline,
                           QObject* parent = nullptr);

    // The application's instance: the shared location provider and gazetteer, the base address
    // from the settings.
    static LocationWeatherManager& shared();
    // The base address the settings name, or the public service.
    static QUrl configuredBaseURL();

    // Fills the entry's coordinates, place name and weather, saves the context and posts
    // "journalEntryUpdated" with the entry, but only when the save succeeded. Nothing is
    // written without a location. Between the waits only the entry's identity is held: an
    // entry deleted meanwhile is left alone.
    QCoro::Task<> fetchLocationAndWeather(std::shared_ptr<JournalEntry> entry, ModelContext& context);
    // The shared service's fill of an entry, started and left to run: how new entries (the
    // entry list's and the calendar's) and the place buttons ask for place and weather.
    static void startFetchLocationAndWeather(const std::shared_ptr<JournalEntry>& entry,
                                             ModelContext& context);

    // The summary for a point, or none.
    QCoro::Task<std::optional<QString>> fetchWeather(double latitude, double longitude);

    // The summary, or why there is none (for tools and diagnostics).
    struct WeatherFailure {
        QString reason;
    };
    using WeatherOutcome = std::variant<QString, WeatherFailure>;
    QCoro::Task<WeatherOutcome> fetchWeatherOutcome(double latitude, double longitude);

    QUrl baseURL() const { return m_baseURL; }

    // --- The fixed rules of the weather summary ---

    // The condition text of a WMO weather interpretation code.
    static QString weatherDescription(qint64 code);
    // Degrees Fahrenheit, nearest whole number, halves away from zero; none when that does not
    // fit a 64-bit integer (or the input is not a number).
    static std::optional<qint64> fahrenheit(double celsius);
    // The shortest decimal text that reads back as the same double, always with a fractional
    // part ("48.0"), in exponent form below 0.0001 ("5e-05").
    static QString coordinateText(double value);
    // The forecast request for a point under `base`; none when the address is not one we may
    // ask (not https, and not http to a loopback address).
    static std::optional<QUrl> forecastURL(const QUrl& base, double latitude, double longitude);
    // The summary in a forecast answer ("71°F, Partly Cloudy"), or why there is none.
    static WeatherOutcome summaryFromAnswer(const QByteArray& body);

private:
    LocationProvider& m_location;
    Gazetteer& m_gazetteer;
    QUrl m_baseURL;
    std::chrono::milliseconds m_transferTimeout;
    std::chrono::milliseconds m_requestDeadline;
    QNetworkAccessManager m_network;
};
