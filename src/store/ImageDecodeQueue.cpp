#include "store/ImageDecodeQueue.h"

#include "platform/ProgramEnd.h"
#include "platform/ThreadHandOff.h"

#include <QCoreApplication>

ImageDecodeQueue& ImageDecodeQueue::shared() {
    static ImageDecodeQueue queue;
    return queue;
}

ImageDecodeQueue::ImageDecodeQueue() {
    m_pool.setMaxThreadCount(maxConcurrentOperationCount);
    m_pool.setObjectName(QStringLiteral("ImageDecodeQueue"));
    // Drained as the application ends, not after: a decode still running then would read
    // through image plug-ins and post to an application that are already gone.
    qAddPostRoutine([] { shared().end(); });
}

ImageDecodeQueue::~ImageDecodeQueue() {
    end();
}

void ImageDecodeQueue::end() {
    // Thumbnails nobody will see any more are not worth decoding at exit: those queued are
    // dropped, and those under way stop where they are, so the wait is short.
    ProgramEnd::begin();
    m_pool.clear();
    ThreadHandOff::waitForDone(m_pool);
}

void ImageDecodeQueue::addOperation(std::function<void()> operation) {
    if (operation)
        ThreadHandOff::start(m_pool, std::move(operation));
}

bool ImageDecodeQueue::waitUntilAllOperationsAreFinished(int timeoutMs) {
    return ThreadHandOff::waitForDone(m_pool, timeoutMs);
}
