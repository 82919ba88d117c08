#pragma once

#include "insights/HistoryDTO.h"

#include <memory>
#include <vector>

class ModelContainer;

// The load of "This Day in History": every live entry of every journal created on the given
// month and day (local time) of any year, this year's and later ones included, newest first.
namespace HistoryLoad {

// Reads through a context of its own over `container`, on the calling (worker) thread. Only
// the entries of that day are read: one seek per year in the live-entries-by-date index, from
// the year of the earliest live entry to that of the latest. Throws StoreError when the store
// cannot be read.
std::vector<HistoryDTO> entriesOnDay(const std::shared_ptr<ModelContainer>& container, int month, int day);

} // namespace HistoryLoad
