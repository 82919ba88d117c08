#pragma once

#include <QGeoCoordinate>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QGeoPositionInfo;
class QGeoPositionInfoSource;

// The machine's current position, once, at about kilometre accuracy, through Qt Positioning
// (GeoClue2 where the desktop has it).
//
// Every caller waits for its own answer without blocking the main thread and is resumed exactly
// once: the first position, error or time-out resumes every caller that waits at that moment,
// all with the same answer. A missing positioning source, a refused permission, an error and a
// time-out all mean "no location". The time-out is our own: the sources here may take seconds
// to fail, or never answer at all.
//
// Main thread only.
class LocationProvider : public QObject {
    Q_OBJECT
public:
    // Makes the positioning source when it is first needed; it may give null (no source).
    using SourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;

    static constexpr std::chrono::milliseconds defaultTimeout{20000};

    // The system's default source.
    static SourceFactory systemSource();

    explicit LocationProvider(SourceFactory factory = systemSource(),
                              std::chrono::milliseconds timeout = defaultTimeout, QObject* parent = nullptr);
    ~LocationProvider() override;

    // The one provider the application uses, over the system's source.
    static LocationProvider& shared();

    // One current position, or none.
    QCoro::Task<std::optional<QGeoCoordinate>> currentLocation();

    // The same with a callback, called once on the main thread.
    void requestLocation(std::function<void(std::optional<QGeoCoordinate>)> completion);

    // How many callers are waiting now.
    int waiterCount() const { return int(m_waiters.size()); }

private:
    QGeoPositionInfoSource* source();
    void positionUpdated(const QGeoPositionInfo& info);
    void resumeAll(const std::optional<QGeoCoordinate>& location);

    SourceFactory m_factory;
    std::chrono::milliseconds m_timeout;
    bool m_sourceMade = false;
    QPointer<QGeoPositionInfoSource> m_source;
    QTimer m_deadline;
    std::vector<std::function<void(std::optional<QGeoCoordinate>)>> m_waiters;
};
