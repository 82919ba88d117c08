#pragma once

#include <QString>

#include <optional>

// What a repair pass over the store reports: how many records it changed and stored, or why it
// could not (its fetch or its save failed). A pass that failed has taken its own unsaved changes
// back: nothing of it is left pending in the context; `changed` counts what it had stored before
// (0 for a pass that saves once).
struct RepairResult {
    qint64 changed = 0;
    std::optional<QString> failure;

    bool failed() const { return failure.has_value(); }
};
