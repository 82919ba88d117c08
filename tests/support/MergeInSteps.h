#pragma once

#include "store/StoreError.h"
#include "sync/SyncError.h"
#include "sync/SyncManager.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

// A phone's payload merged as the server merges it (in steps, giving the event loop turns).
// Returns what the merge threw, as text: empty when it went through.
inline QCoro::Task<QString> mergeInSteps(std::shared_ptr<const SyncPayload> payload,
                                         QPointer<ModelContext> context,
                                         std::chrono::milliseconds stretch = std::chrono::milliseconds(0),
                                         std::function<bool()> isLocked = {}) {
    try {
        co_await SyncManager::shared().applyPayloadInSteps(std::move(payload), std::move(context), stretch,
                                                           std::move(isLocked));
        co_return QString();
    } catch (const SyncError& error) {
        co_return error.description();
    } catch (const StoreError& error) {
        co_return error.description();
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
}
