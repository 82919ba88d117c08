#pragma once

#include "navigation/NavigationEnums.h"
#include "store/EntryConditions.h"

#include <QString>

class ModelContext;

// The audit filters as SQL, shared by the sidebar's counts and the audit list's loads so that a
// badge and the list it opens always agree on what an entry fails.
//
// Every condition is about one live entry of the table `JournalEntry` under the alias `e`. The
// texts are constants; the only value they need (the blank characters of "No Text") is bound as
// nothing.
namespace AuditQueries {

// The SQL condition that an entry `e` fails the filter's test; for `conflicted`, that `e` is a
// copy (the audit list then adds each copy's source). It takes no parameters.
QString condition(AuditFilterType filter);

// Lets a worker's context read the store file through a memory map: whole-table passes then
// cost no copy per page. A setting of that one connection; failure only costs speed.
void enableLargeReads(ModelContext& context);

} // namespace AuditQueries
