#pragma once

#include <QGeoPositionInfoSource>

#include <optional>

// A positioning source the test drives: it records the requests it gets and answers only when
// told to (with a position or an error). Never reaches any real positioning service.
class FakePositionSource : public QGeoPositionInfoSource {
    Q_OBJECT
public:
    explicit FakePositionSource(QObject* parent = nullptr);

    int requestCount() const { return m_requests; }

    // Answers with a position now, or with an error.
    void answer(double latitude, double longitude);
    void fail(QGeoPositionInfoSource::Error error = QGeoPositionInfoSource::AccessError);
    // Answers every later request by itself, right after it is made (on the next event-loop turn).
    void answerAutomatically(std::optional<std::pair<double, double>> position);

    QGeoPositionInfo lastKnownPosition(bool fromSatellitePositioningMethodsOnly = false) const override;
    PositioningMethods supportedPositioningMethods() const override;
    int minimumUpdateInterval() const override;
    Error error() const override;
    void startUpdates() override;
    void stopUpdates() override;
    void requestUpdate(int timeout = 0) override;

private:
    int m_requests = 0;
    Error m_error = NoError;
    bool m_automatic = false;
    std::optional<std::pair<double, double>> m_automaticPosition;
};
