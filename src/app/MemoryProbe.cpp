/*
 * Measures resident memory from a timer that polls the entry list and the background pools. Each
 * poll runs step, which moves through three phases: wait for the list to settle and report, scroll
 * to the end and report again, then close the windows and quit. Nothing blocks while waiting: a
 * poll that finds work still going on returns, and the next one looks again.
 */
#include "app/MemoryProbe.h"

#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryColumnView.h"
#include "entrylist/EntryTableView.h"
#include "entrylist/ThumbnailLoader.h"
#include "platform/BackgroundWork.h"
#include "store/ImageDecodeQueue.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QThreadPool>

#include <cstdio>

namespace {

// The two limits below count polls, so they change with this interval: 10 polls are about one
// second, 100 about ten.
constexpr int pollMs = 100;
// Everything at rest this long before the figure after start is taken.
constexpr int settledPollsNeeded = 10;
// A page whose thumbnails take longer than this is left as it is.
constexpr int pagePollsLimit = 100;

// A line of /proc/self/status ("VmRSS", "RssAnon") in MiB; -1 when it cannot be read.
double statusMiB(const QByteArray& key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The colon keeps a key from matching a longer name that starts with it. The kernel gives
        // kB: "VmRSS: 204800 kB" is trimmed, split at the space and divided by 1024, giving 200.0.
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

bool backgroundWorkAtRest() {
    return BackgroundWork::pool()->activeThreadCount() == 0 &&
           ImageDecodeQueue::shared().queue().activeThreadCount() == 0;
}

} // namespace

MemoryProbe::MemoryProbe(bool waitForThumbnails, QObject* parent)
    : QObject(parent), m_waitForThumbnails(waitForThumbnails) {
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, &MemoryProbe::step);
    m_poll.start();
}

void MemoryProbe::installIfAsked() {
    const QString mode = qEnvironmentVariable(environmentVariable);
    // Any other value installs nothing. The application owns the probe.
    if (mode == QLatin1String("1") || mode == QLatin1String("thumbnails"))
        new MemoryProbe(mode == QLatin1String("thumbnails"), qApp);
}

EntryColumnView* MemoryProbe::settledColumn() const {
    // The first window with a visible entry column decides: while that column is busy the answer
    // is null, and no other window is tried. A list without rows counts as not settled, so no
    // report comes for it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* column = window->findChild<EntryColumnView*>();
        if (!column || !column->isVisible())
            continue;
        const EntryColumnState* state = column->state();
        if (state->isLoading() || state->showsFirstPage() || state->isFilterPassRunning() ||
            column->table()->model()->rowCount() == 0)
            return nullptr;
        return column;
    }
    return nullptr;
}

void MemoryProbe::report(const char* moment) {
    std::printf("resident %s: %.1f MiB, anonymous %.1f MiB\n", moment, statusMiB("VmRSS"),
                statusMiB("RssAnon"));
    // Flushed at once, since output to a pipe or file is otherwise held back in a buffer.
    std::fflush(stdout);
}

void MemoryProbe::step() {
    EntryColumnView* column = settledColumn();
    const bool atRest = column && backgroundWorkAtRest();
    switch (m_phase) {
    case Phase::loading:
        // One busy poll starts the count again, so a short pause between two jobs is not taken for
        // rest.
        m_settledPolls = atRest ? m_settledPolls + 1 : 0;
        if (m_settledPolls < settledPollsNeeded)
            return;
        report("after start");
        m_phase = Phase::scrolling;
        return;
    case Phase::scrolling: {
        if (!column)
            return;
        EntryTableView* table = column->table();
        QScrollBar* bar = table->verticalScrollBar();
        // The counter goes up only on polls that find loads or work pending. The 100th such poll
        // on a page gives up waiting and moves on; a page that is ready moves on at once.
        if (m_waitForThumbnails) {
            // The page's thumbnails load first (a row must rest on screen before its load starts).
            if ((table->thumbnails()->hasPendingLoads() || !backgroundWorkAtRest()) &&
                ++m_waitedOnPage < pagePollsLimit)
                return;
            m_waitedOnPage = 0;
            // One page per poll, so the new page has an interval to start its loads before it is
            // checked. At the last page the code falls through to the report.
            if (bar->value() < bar->maximum()) {
                bar->setValue(bar->value() + bar->pageStep());
                return;
            }
        } else {
            // The maximum is read anew each round, as handling events may change it. Those events
            // also let each page be painted; without them only the last position would be.
            while (bar->value() < bar->maximum()) {
                bar->setValue(bar->value() + bar->pageStep());
                QCoreApplication::processEvents();
            }
        }
        if (!atRest)
            return;
        report("after scrolling");
        // Set before the windows close, as closing may run an event loop of its own: a step that
        // came then would find nothing to do.
        m_phase = Phase::done;
        m_poll.stop();
        QApplication::closeAllWindows();
        QCoreApplication::quit();
        return;
    }
    case Phase::done:
        return;
    }
}
