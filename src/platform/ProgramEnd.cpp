#include "platform/ProgramEnd.h"

#include <mutex>

namespace ProgramEnd {

namespace {

std::mutex mutex;

// Never destroyed: the pools that end the program's work at exit may do so after the statics made
// later than this one are gone.
CancellationToken& current() {
    static auto* token = new CancellationToken;
    return *token;
}

} // namespace

CancellationToken token() {
    std::lock_guard lock(mutex);
    return current();
}

void begin() {
    token().cancel();
}

void restartForTests() {
    std::lock_guard lock(mutex);
    current() = CancellationToken();
}

} // namespace ProgramEnd
