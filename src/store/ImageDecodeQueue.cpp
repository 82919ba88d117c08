#include "store/ImageDecodeQueue.h"

ImageDecodeQueue& ImageDecodeQueue::shared() {
    static ImageDecodeQueue queue;
    return queue;
}

ImageDecodeQueue::ImageDecodeQueue() {
    m_pool.setMaxThreadCount(maxConcurrentOperationCount);
    m_pool.setObjectName(QStringLiteral("ImageDecodeQueue"));
}

ImageDecodeQueue::~ImageDecodeQueue() {
    // Thumbnails nobody will see any more are not worth decoding at exit.
    m_pool.clear();
    m_pool.waitForDone();
}

void ImageDecodeQueue::addOperation(std::function<void()> operation) {
    if (operation)
        m_pool.start(std::move(operation));
}

bool ImageDecodeQueue::waitUntilAllOperationsAreFinished(int timeoutMs) {
    return m_pool.waitForDone(timeoutMs);
}
