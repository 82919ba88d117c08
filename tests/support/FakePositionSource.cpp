/*
 * Plays the part of a positioning source by turning test calls into its signals. requestUpdate()
 * counts each request and, once answerAutomatically() has been called, schedules an answer() or
 * fail(); otherwise the test calls those itself.
 */
#include "support/FakePositionSource.h"

#include <QDateTime>
#include <QGeoPositionInfo>
#include <QTimer>

FakePositionSource::FakePositionSource(QObject* parent) : QGeoPositionInfoSource(parent) {}

void FakePositionSource::answer(double latitude, double longitude) {
    emit positionUpdated(
        QGeoPositionInfo(QGeoCoordinate(latitude, longitude), QDateTime::currentDateTimeUtc()));
}

void FakePositionSource::fail(QGeoPositionInfoSource::Error error) {
    // Stored before the signal, so a slot that calls error() sees this value.
    m_error = error;
    emit errorOccurred(error);
}

void FakePositionSource::answerAutomatically(std::optional<std::pair<double, double>> position) {
    m_automatic = true;
    m_automaticPosition = position;
}

QGeoPositionInfo FakePositionSource::lastKnownPosition(bool) const {
    return {};
}

QGeoPositionInfoSource::PositioningMethods FakePositionSource::supportedPositioningMethods() const {
    return AllPositioningMethods;
}

int FakePositionSource::minimumUpdateInterval() const {
    return 0;
}

QGeoPositionInfoSource::Error FakePositionSource::error() const {
    return m_error;
}

void FakePositionSource::startUpdates() {}
void FakePositionSource::stopUpdates() {}

void FakePositionSource::requestUpdate(int) {
    ++m_requests;
    if (!m_automatic)
        return;
    // The zero timer lets requestUpdate() return before any signal is sent. The position is read
    // when the timer fires; an empty one means fail().
    QTimer::singleShot(0, this, [this] {
        if (m_automaticPosition)
            answer(m_automaticPosition->first, m_automaticPosition->second);
        else
            fail();
    });
}
