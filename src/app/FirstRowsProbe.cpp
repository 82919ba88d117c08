#include "app/FirstRowsProbe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <sys/resource.h>

FirstRowsProbe::FirstRowsProbe(const QElapsedTimer& sinceMain, QObject* parent)
    : QObject(parent), m_sinceMain(sinceMain) {}

void FirstRowsProbe::installIfAsked(const QElapsedTimer& sinceMain) {
    if (qEnvironmentVariable(environmentVariable) != QLatin1String("1"))
        return;
    qApp->installEventFilter(new FirstRowsProbe(sinceMain, qApp));
}

bool FirstRowsProbe::eventFilter(QObject* watched, QEvent* event) {
    // The entry table's rows are painted on its viewport; the table is known by its class name,
    // so this layer needs no header of the entry list.
    if (m_reported || event->type() != QEvent::Paint)
        return false;
    auto* table = qobject_cast<QAbstractItemView*>(watched->parent());
    if (!table || !table->inherits("EntryTableView") || watched != table->viewport() || !table->model() ||
        table->model()->rowCount() == 0)
        return false;
    m_reported = true;
    // Reported on the next turn of the event loop, once this paint has been drawn.
    QTimer::singleShot(0, this, &FirstRowsProbe::report);
    return false;
}

void FirstRowsProbe::report() {
    // The main thread's own processor time besides (since the process began, loading the libraries
    // included): on a busy machine it tells the program's own work apart from its waits for a
    // processor.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const double busyMs = (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
                          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::printf("first rows painted after %.1f ms (main thread busy %.1f ms)\n",
                double(m_sinceMain.nsecsElapsed()) / 1e6, busyMs);
    std::fflush(stdout);
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}
