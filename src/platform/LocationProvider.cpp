#include "platform/LocationProvider.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

#include <qcoro/qcorofuture.h>

#include <QPromise>

LocationProvider::SourceFactory LocationProvider::systemSource() {
    return [](QObject* parent) -> QGeoPositionInfoSource* {
        auto* source = QGeoPositionInfoSource::createDefaultSource(parent);
        // Kilometre accuracy is enough for a place name and the weather; networks and cell
        // towers answer sooner than satellites.
        if (source)
            source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
        return source;
    };
}

LocationProvider::LocationProvider(SourceFactory factory, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_timeout(timeout) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { resumeAll(std::nullopt); });
}

LocationProvider::~LocationProvider() {
    // Nobody is left waiting for ever.
    resumeAll(std::nullopt);
}

LocationProvider& LocationProvider::shared() {
    static auto* provider = new LocationProvider();
    return *provider;
}

QGeoPositionInfoSource* LocationProvider::source() {
    if (!m_sourceMade) {
        m_sourceMade = true;
        m_source = m_factory ? m_factory(this) : nullptr;
        if (m_source) {
            connect(m_source, &QGeoPositionInfoSource::positionUpdated, this,
                    &LocationProvider::positionUpdated);
            connect(m_source, &QGeoPositionInfoSource::errorOccurred, this,
                    [this](QGeoPositionInfoSource::Error error) {
                        if (error != QGeoPositionInfoSource::NoError)
                            resumeAll(std::nullopt);
                    });
        }
    }
    return m_source;
}

void LocationProvider::requestLocation(std::function<void(std::optional<QGeoCoordinate>)> completion) {
    QGeoPositionInfoSource* positioning = source();
    if (!positioning) {
        completion(std::nullopt);
        return;
    }
    m_waiters.push_back(std::move(completion));
    // Every caller asks for itself, even when a request is under way: whichever answer comes
    // first serves them all.
    if (!m_deadline.isActive())
        m_deadline.start(m_timeout);
    positioning->requestUpdate(int(m_timeout.count()));
}

QCoro::Task<std::optional<QGeoCoordinate>> LocationProvider::currentLocation() {
    auto promise = std::make_shared<QPromise<std::optional<QGeoCoordinate>>>();
    QFuture<std::optional<QGeoCoordinate>> future = promise->future();
    promise->start();
    requestLocation([promise](std::optional<QGeoCoordinate> location) {
        promise->addResult(location);
        promise->finish();
    });
    const std::optional<QGeoCoordinate> location = co_await future;
    co_return location;
}

void LocationProvider::positionUpdated(const QGeoPositionInfo& info) {
    if (info.isValid() && info.coordinate().isValid())
        resumeAll(info.coordinate());
    else
        resumeAll(std::nullopt);
}

void LocationProvider::resumeAll(const std::optional<QGeoCoordinate>& location) {
    m_deadline.stop();
    // A waiter may ask again from its completion: that starts a new round, not this one.
    auto waiters = std::exchange(m_waiters, {});
    for (auto& resume : waiters)
        resume(location);
}
