#include "platform/LocalDayWatch.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

namespace {

// The file the C library and Qt read the system's zone from, and the folder it lies in: a zone
// change (timedatectl, a package's tzdata step) replaces the link rather than writing to it, so
// the file's watch ends with the old link and the folder's tells of the new one.
const QString zoneFile = QStringLiteral("/etc/localtime");
const QString zoneFolder = QStringLiteral("/etc");

constexpr int minuteMs = 60'000;

} // namespace

LocalDayWatch& LocalDayWatch::instance() {
    static LocalDayWatch* watch = new LocalDayWatch;
    return *watch;
}

LocalDayWatch::LocalDayWatch() : m_today(Clock::now().toLocalTime().date()), m_zoneID(currentZoneID()) {
    m_tick = new QTimer(this);
    m_tick->setSingleShot(true);
    m_tick->setTimerType(Qt::CoarseTimer);
    connect(m_tick, &QTimer::timeout, this, [this] {
        check();
        scheduleTick();
    });
    scheduleTick();
    watchZoneFile();
    // Made on the main thread, on first use, and kept to the end of the program.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

QByteArray LocalDayWatch::currentZoneID() {
    // Qt reads TZ first, then the zone file (again once it changed). A TZ value Qt cannot name
    // (a POSIX rule) gives no id of its own, so the value itself goes with it. A clock change
    // (summer time) changes neither: it moves no local day.
    return QTimeZone::systemTimeZoneId() + '|' + qgetenv("TZ");
}

void LocalDayWatch::check() {
    const QByteArray zone = currentZoneID();
    const QDate today = Clock::now().toLocalTime().date();
    if (zone != m_zoneID) {
        m_zoneID = zone;
        m_today = today;
        emit zoneChanged();
        return;
    }
    if (today != m_today) {
        m_today = today;
        emit dayChanged();
    }
}

bool LocalDayWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationStateChange)
        QTimer::singleShot(0, this, &LocalDayWatch::check);
    return false;
}

void LocalDayWatch::watchZoneFile() {
    m_zoneFile = new QFileSystemWatcher(this);
    if (QFileInfo::exists(zoneFolder))
        m_zoneFile->addPath(zoneFolder);
    if (QFileInfo::exists(zoneFile))
        m_zoneFile->addPath(zoneFile);
    const auto changed = [this] {
        // A replaced link drops out of the watch: watched again, whatever it names now.
        if (!m_zoneFile->files().contains(zoneFile) && QFileInfo::exists(zoneFile))
            m_zoneFile->addPath(zoneFile);
        check();
    };
    connect(m_zoneFile, &QFileSystemWatcher::fileChanged, this, changed);
    connect(m_zoneFile, &QFileSystemWatcher::directoryChanged, this, changed);
}

void LocalDayWatch::scheduleTick() {
    // At the next local midnight, or in a minute, whichever comes first; a little after it, so the
    // clock already shows the new day. A machine asleep over midnight looks at its first tick after.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 toMidnight = now.msecsTo(now.date().addDays(1).startOfDay());
    m_tick->start(int(std::clamp<qint64>(toMidnight + 50, 50, minuteMs)));
}
