#pragma once

#include <QThreadPool>

#include <functional>

// The shared queue on which thumbnails are decoded: at most 4 operations run at once, on worker
// threads; further ones wait for a free worker. Operations hop to the main thread themselves
// before they touch views or the store.
class ImageDecodeQueue {
public:
    static ImageDecodeQueue& shared();

    static constexpr int maxConcurrentOperationCount = 4;

    void addOperation(std::function<void()> operation);
    // Waits until every queued operation has run (for tests and shutdown); false on time-out.
    bool waitUntilAllOperationsAreFinished(int timeoutMs = -1);

    QThreadPool& queue() { return m_pool; }

    // Ends the program's decodes (ProgramEnd), drops the operations queued and waits for those
    // running, which the end stops; called as the application ends.
    void end();

    ~ImageDecodeQueue();

private:
    ImageDecodeQueue();

    QThreadPool m_pool;
};
