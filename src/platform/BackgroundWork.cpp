#include "platform/BackgroundWork.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace BackgroundWork {

namespace {

QThreadPool* threads = nullptr;

// As with Qt's global pool, the application waits for running work as it ends, before the
// libraries that work uses (image plug-ins, the store) are torn down under it.
void waitAtExit() {
    threads->waitForDone();
}

} // namespace

QThreadPool* pool() {
    static QThreadPool* made = [] {
        threads = new QThreadPool;
        threads->setMaxThreadCount(std::max(2, QThread::idealThreadCount() - 1));
        qAddPostRoutine(waitAtExit);
        return threads;
    }();
    return made;
}

} // namespace BackgroundWork
