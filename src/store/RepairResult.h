#pragma once

#include "store/StoreError.h"

#include <QString>

#include <optional>

// What a repair pass over the store reports: how many records it changed and stored, or why it
// could not (its fetch or its save failed). A pass that failed has taken its own unsaved changes
// back: nothing of it is left pending in the context; `changed` counts what it had stored before
// (0 for a pass that saves once).
struct RepairResult {
    qint64 changed = 0;
    // Why it failed, in the user's words (StoreError::reasonForUser): what a window shows.
    std::optional<QString> failure;
    // The store's own message (the statement it ran), for the console; empty: `failure`.
    QString failureDetail{};

    bool failed() const { return failure.has_value(); }
    QString consoleFailure() const {
        return failureDetail.isEmpty() ? failure.value_or(QString()) : failureDetail;
    }

    static RepairResult failedWith(const StoreError& error, qint64 changed = 0) {
        return {changed, error.reasonForUser(), error.description()};
    }
};
