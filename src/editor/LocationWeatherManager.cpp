/*
 * Fills a journal entry's coordinates, place name and weather summary in one coroutine, each step
 * waiting for the one before, then saves the context and announces the change. Between steps it
 * holds just the entry's identity and guarded pointers, and looks the entry up again after each
 * wait, stopping when it is gone or may no longer be changed. The weather comes over HTTP from a
 * configurable base address, with limits on time and size. Address building, answer parsing and
 * number formatting are separate helpers, and failures travel as a WeatherFailure text until
 * fetchWeather reduces them to no value.
 */
#include "editor/LocationWeatherManager.h"

#include "editor/LiveEntry.h"

#include "platform/AppPaths.h"
#include "platform/Gazetteer.h"
#include "platform/LocationProvider.h"
#include "store/EntryChanges.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <charconv>
#include <cmath>

namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

LocationWeatherManager::LocationWeatherManager(LocationProvider& location, Gazetteer& gazetteer, QUrl baseURL,
                                               std::chrono::milliseconds transferTimeout,
                                               std::chrono::milliseconds requestDeadline, QObject* parent)
    : QObject(parent), m_location(location), m_gazetteer(gazetteer), m_baseURL(std::move(baseURL)),
      m_transferTimeout(transferTimeout), m_requestDeadline(requestDeadline) {}

LocationWeatherManager& LocationWeatherManager::shared() {
    // Made on first use and never deleted. The base address is read at that moment, so a setting
    // changed later has no effect on this instance.
    static auto* manager =
        new LocationWeatherManager(LocationProvider::shared(), Gazetteer::shared(), configuredBaseURL());
    return *manager;
}

QUrl LocationWeatherManager::configuredBaseURL() {
    const QString configured =
        AppPaths::openSettings()->value(QLatin1String(baseURLSettingKey)).toString().trimmed();
    return QUrl(configured.isEmpty() ? QString::fromLatin1(defaultBaseURL) : configured);
}

// A QCoro task starts running when called, and dropping the returned Task does not cancel it.
void LocationWeatherManager::startFetchLocationAndWeather(const std::shared_ptr<JournalEntry>& entry,
                                                          ModelContext& context) {
    // Not awaited: the fill holds only the entry's identity and ends by itself.
    shared().fetchLocationAndWeather(entry, context);
}

QCoro::Task<> LocationWeatherManager::fetchLocationAndWeather(std::shared_ptr<JournalEntry> entry,
                                                              ModelContext& context) {
    // Without a valid identity the entry could not be found again after the first wait.
    if (!entry || !entry->persistentModelID().isValid())
        co_return;
    // Only the identity crosses the waits: the entry may be deleted or purged meanwhile, and the
    // context may go away with its window.
    const PersistentIdentifier id = entry->persistentModelID();
    // Drops this coroutine's share of the entry, so that a long wait does not keep a deleted
    // entry's object alive.
    entry.reset();
    // From the first wait on, the context is reached through this guard alone; the reference
    // parameter may dangle by then.
    QPointer<ModelContext> contextGuard(&context);
    // The entry as it is after a wait, when the fill may still change it: not one that went to
    // the trash meanwhile (read-only there).
    const auto fillable = [&contextGuard, id]() -> std::shared_ptr<JournalEntry> {
        auto current = liveEntry(contextGuard, id);
        return current && EntryChanges::admit(*current, EntryChanges::Kind::placeAndWeatherFill) ? current
                                                                                                 : nullptr;
    };
    // Must be tested after each wait, before any member is used: the manager may have been
    // destroyed meanwhile.
    QPointer<LocationWeatherManager> self(this);

    QCoro::Task<std::optional<QGeoCoordinate>> locating = m_location.currentLocation();
    const std::optional<QGeoCoordinate> location = co_await locating;
    if (!self || !location)
        co_return;
    const double latitude = location->latitude();
    const double longitude = location->longitude();
    // The setters change the entry in the context's memory; the single save comes after the last
    // step.
    if (auto current = fillable()) {
        current->setLatitude(latitude);
        current->setLongitude(longitude);
    } else {
        co_return;
    }

    QFuture<std::optional<Gazetteer::Placemark>> geocoding = m_gazetteer.reverseGeocode(latitude, longitude);
    const std::optional<Gazetteer::Placemark> placemark = co_await geocoding;
    if (!self)
        co_return;
    // No placemark, or one without a usable name, leaves the location name as it was, and the
    // weather is still fetched.
    if (auto current = fillable()) {
        if (placemark) {
            if (const std::optional<QString> name = Gazetteer::placeName(*placemark))
                current->setLocationName(*name);
        }
    } else {
        co_return;
    }

    QCoro::Task<std::optional<QString>> weather = fetchWeather(latitude, longitude);
    const std::optional<QString> summary = co_await weather;
    if (!self)
        co_return;
    // A missing summary does not end the fill: the coordinates and any place name found are still
    // saved and announced.
    auto current = fillable();
    if (!current)
        co_return;
    if (summary)
        current->setWeatherSummary(*summary);
    try {
        // The guard cannot be null here: fillable() has just found the entry through it, and there
        // is no wait in between.
        contextGuard->save();
    } catch (const StoreError&) {
        co_return; // the values stay in memory; the next save of the context takes them
    }
    EntryChanges::announce(current);
}

// Drops the reason for a failure; a caller that needs the text uses fetchWeatherOutcome.
QCoro::Task<std::optional<QString>> LocationWeatherManager::fetchWeather(double latitude, double longitude) {
    QCoro::Task<WeatherOutcome> fetching = fetchWeatherOutcome(latitude, longitude);
    const WeatherOutcome outcome = co_await fetching;
    if (const QString* summary = std::get_if<QString>(&outcome))
        co_return *summary;
    co_return std::nullopt;
}

QCoro::Task<LocationWeatherManager::WeatherOutcome>
LocationWeatherManager::fetchWeatherOutcome(double latitude, double longitude) {
    const std::optional<QUrl> url = forecastURL(m_baseURL, latitude, longitude);
    if (!url) {
        co_return WeatherFailure{QStringLiteral("The forecast service's address is not usable "
                                                "(https, or http to this machine only): ") +
                                 m_baseURL.toString()};
    }
    QNetworkRequest request(*url);
    request.setTransferTimeout(int(m_transferTimeout.count()));
    // A redirect may not take the request to another host or to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The reply is a child of the network manager and can be deleted with it during the wait; the
    // QPointer shows that afterwards.
    QPointer<QNetworkReply> reply = m_network.get(request);
    // The network thread stops reading from the socket while this much waits unread, so a
    // server that sends without end fills only this and the socket's own buffers.
    reply->setReadBufferSize(64 * 1024);
    struct Transfer {
        QByteArray body;
        std::optional<QString> failure;
    };
    // Shared between the two handlers and the coroutine, so it stays readable even when the reply
    // and its connections are gone.
    auto transfer = std::make_shared<Transfer>();
    QNetworkReply* raw = reply.data();
    // Draining on every signal keeps the transfer moving, since a full read buffer would stall it.
    // The size is checked before reading, so the body never grows past maxAnswerBytes.
    connect(raw, &QNetworkReply::readyRead, raw, [raw, transfer] {
        if (transfer->failure)
            return;
        const qint64 available = raw->bytesAvailable();
        if (transfer->body.size() + available > maxAnswerBytes) {
            // Set before abort(), which finishes the reply and so wakes the coroutine: it must
            // find the reason in place. The first failure recorded is the one reported.
            transfer->failure = QStringLiteral("The forecast service's answer is too large.");
            raw->abort();
            return;
        }
        transfer->body.append(raw->read(available));
    });
    // The transfer time-out restarts with every byte; this one does not.
    auto* deadline = new QTimer(raw);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, raw, [raw, transfer, seconds = m_requestDeadline.count() / 1000.0] {
        if (transfer->failure)
            return;
        transfer->failure =
            QStringLiteral("The forecast service did not answer within %1 seconds.").arg(seconds);
        raw->abort();
    });
    deadline->start(m_requestDeadline);
    co_await raw;
    if (!reply)
        co_return WeatherFailure{QStringLiteral("The request was dropped.")};
    // Runs at every return below. It defers the deletion because the coroutine may have been
    // resumed from inside one of the reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    deadline->stop();
    // Comes before the status check: an answer cut off for its size already has a status, and its
    // partial body would otherwise go on to be parsed.
    if (transfer->failure)
        co_return WeatherFailure{*transfer->failure};
    // The status of an answer is not looked at: an error page is read like any other body, and
    // gives a summary only when it holds the keys. Only a missing answer is a failure here.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        co_return WeatherFailure{QStringLiteral("The forecast service did not answer: ") +
                                 reply->errorString()};
    }
    const QByteArray rest = reply->readAll(); // what came with the end, after the last readyRead
    // These bytes did not pass through the readyRead handler, so the limit is applied again to the
    // total.
    if (transfer->body.size() + rest.size() > maxAnswerBytes)
        co_return WeatherFailure{QStringLiteral("The forecast service's answer is too large.")};
    const QByteArray body = transfer->body + rest;
    co_return summaryFromAnswer(body);
}

// A code without a case of its own, negative ones included, reads as "Overcast".
QString LocationWeatherManager::weatherDescription(qint64 code) {
    switch (code) {
    case 0:
        return QStringLiteral("Clear");
    case 1:
    case 2:
    case 3:
        return QStringLiteral("Partly Cloudy");
    case 45:
    case 48:
        return QStringLiteral("Foggy");
    case 51:
    case 53:
    case 55:
    case 56:
    case 57:
        return QStringLiteral("Drizzle");
    case 61:
    case 63:
    case 65:
    case 66:
    case 67:
        return QStringLiteral("Rain");
    case 71:
    case 73:
    case 75:
    case 77:
        return QStringLiteral("Snow");
    case 80:
    case 81:
    case 82:
        return QStringLiteral("Rain Showers");
    case 85:
    case 86:
        return QStringLiteral("Snow Showers");
    case 95:
    case 96:
    case 99:
        return QStringLiteral("Thunderstorm");
    default:
        return QStringLiteral("Overcast");
    }
}

// 20 gives 68; 22.5 gives 72.5 and so 73; -22.5 gives -8.5 and so -9.
std::optional<qint64> LocationWeatherManager::fahrenheit(double celsius) {
    const double value = std::round(celsius * 9.0 / 5.0 + 32.0); // std::round: halves away from zero
    // 2^63 is exact as a double; everything below it in magnitude converts.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ because qint64 holds -2^63 but not 2^63. Converting a double outside them
    // would be undefined behaviour.
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return std::nullopt;
    const auto whole = static_cast<qint64>(value);
    return whole == 0 ? 0 : whole; // never "-0"
}

// Gives the shortest digits that read back as the same double, with a point whatever the locale:
// 52.52 stays "52.52" and 7 becomes "7.0".
QString LocationWeatherManager::coordinateText(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan")
                                 : (value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf"));
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Zero is kept out because it lies below 1e-4 and would come out as "0e+00". With the extremes
    // handled here, the fixed form below fits the buffer easily.
    if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        // Shortest round-trip digits in exponent form: "5e-05", "1.5e+16".
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        return QString::fromLatin1(buffer, result.ptr - buffer);
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// Accepts https to any host and plain http to loopback only, and refuses a base that carries a
// user name or password. The base's own query and fragment are replaced or removed, while its port
// and path stay.
std::optional<QUrl> LocationWeatherManager::forecastURL(const QUrl& base, double latitude, double longitude) {
    if (!base.isValid() || base.host().isEmpty() || !base.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = base.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(base.host())))
        return std::nullopt;
    QString path = base.path();
    // A base path of "/api//" becomes "/api/v1/forecast", and a bare "/" becomes "/v1/forecast",
    // without a doubled slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QUrl url = base;
    url.setPath(path + QStringLiteral("/v1/forecast"));
    url.setQuery(QStringLiteral("latitude=%1&longitude=%2&current_weather=true")
                     .arg(coordinateText(latitude), coordinateText(longitude)));
    url.setFragment(QString());
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// A temperature of 20 with code 61 gives "68°F, Rain". Each check returns its own text, so the
// failure names the first part that did not fit.
LocationWeatherManager::WeatherOutcome LocationWeatherManager::summaryFromAnswer(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return WeatherFailure{QStringLiteral("The forecast service's answer is not a JSON object.")};
    // A missing key yields an undefined value, which fails the type tests just as a value of the
    // wrong type does.
    const QJsonValue current = document.object().value(QLatin1String("current_weather"));
    if (!current.isObject())
        return WeatherFailure{QStringLiteral("The answer has no \"current_weather\" object.")};
    const QJsonValue temperature = current.toObject().value(QLatin1String("temperature"));
    const QJsonValue code = current.toObject().value(QLatin1String("weathercode"));
    if (!temperature.isDouble())
        return WeatherFailure{QStringLiteral("The answer has no numeric \"temperature\".")};
    const double codeValue = code.toDouble();
    if (!code.isDouble() || !std::isfinite(codeValue) || std::floor(codeValue) != codeValue ||
        std::fabs(codeValue) >= 9223372036854775808.0)
        return WeatherFailure{QStringLiteral("The answer has no whole-number \"weathercode\".")};
    const std::optional<qint64> degrees = fahrenheit(temperature.toDouble());
    if (!degrees)
        return WeatherFailure{QStringLiteral("The temperature is out of range.")};
    return QStringLiteral("%1°F, %2").arg(*degrees).arg(weatherDescription(static_cast<qint64>(codeValue)));
}
