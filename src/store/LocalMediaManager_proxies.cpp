#include "store/LocalMediaManager.h"

#include <QFileInfo>

// Placeholder until proxies are made for real: the source stands for every request.
QCoro::Task<QString> LocalMediaManager::proxyURL(QString name) {
    ensureDirectory();
    if (const auto proxy = proxyFilePath(proxyFilenameForType(name)); proxy && QFileInfo::exists(*proxy))
        co_return *proxy;
    co_return resolveMediaURL(name);
}

QCoro::Task<void> LocalMediaManager::generateMissingProxies(std::function<void(int, int)>,
                                                            CancellationToken) {
    co_return;
}
