#pragma once

#include "platform/Cancellation.h"

// The program's end as its background work sees it. Once it has begun, work whose result nobody
// will see any more (every decode, a decoder process included) stops where it is, so that what the
// program waits for as it ends (its pools, at exit) never takes long. Begun by the application as
// its event loop ends, and by each pool that waits for its work at exit, before it waits. Any
// thread.
namespace ProgramEnd {

// Cancelled once the end has begun.
CancellationToken token();
void begin();

// Tests that end the program's work and then go on: a new token, not cancelled.
void restartForTests();

} // namespace ProgramEnd
