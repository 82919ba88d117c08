#pragma once

#include <QByteArray>
#include <QDate>
#include <QObject>

class QFileSystemWatcher;
class QTimer;

// Tells every view with a day in it (today's count, a streak, a row's weekday and day number) that
// the local day moved on, or that the system's time zone changed while the program runs: one
// watch for all of them, so none keeps yesterday's day or the old zone's days.
//
// Linux does not signal a change of zone to a running program, so the watch looks for itself: when the zone
// file (/etc/localtime) is replaced, when the program becomes active, at every minute and at local midnight.
// "Today" is read from Clock, so that tests move the day without waiting for it; they call check() after
// doing so.
class LocalDayWatch : public QObject {
    Q_OBJECT
public:
    static LocalDayWatch& instance();

    // Looks at the zone and the day now; emits what changed since the last look.
    void check();

    // As of the last look.
    QDate today() const { return m_today; }
    QByteArray zoneID() const { return m_zoneID; }

    // The system zone's name as the watch compares it (the zone Qt reads for local time).
    static QByteArray currentZoneID();

signals:
    // The system's time zone changed: every local day may have moved, today's too. Only this is
    // told then, not dayChanged as well.
    void zoneChanged();
    // In the same zone, the local date of now changed (midnight passed, or the clock was set).
    void dayChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LocalDayWatch();
    void watchZoneFile();
    void scheduleTick();

    QDate m_today;
    QByteArray m_zoneID;
    QTimer* m_tick = nullptr;
    QFileSystemWatcher* m_zoneFile = nullptr;
};
