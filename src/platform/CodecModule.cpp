/*
 * Loads the decoder module on first use and passes on why a decoder is unavailable. functions()
 * and loadedCopy() share one load result, kept for the rest of the process even when it is a
 * failure. A reason goes to standard error at once, then to the handler, or waits in a list until
 * whenUnavailable() sets one.
 */
#include "platform/CodecModule.h"

#include "platform/ThreadHandOff.h"

#include <QMutex>

#include <utility>
#include <vector>

namespace CodecModule {

namespace {

struct Report {
    QMutex mutex;
    // Said on standard error, not yet to a handler.
    std::vector<Unavailable> untold;
    std::function<void(const Unavailable&)> handler;
};

Report& report() {
    static Report shared;
    return shared;
}

} // namespace

QString modulePath() {
    return CheckedModule::pathOf(fileName, "QN_CODECS_MODULE");
}

Loaded load(const QString& path, const Identity& expected) {
    return CheckedModule::loadTable<Functions>(
        path, expected, entryPoint, tableVersion, Unavailable().what,
        QStringLiteral("Install the FFmpeg and libheif libraries it needs (on Debian: sudo apt-get install "
                       "libavformat59 libavcodec59 libswscale6 libswresample4 libheif1)."));
}

namespace {

// Made once, by the first caller; callers on other threads meanwhile wait for it.
const Loaded& loadedModule() {
    static const Loaded loaded = [] {
        Loaded made = load(modulePath(), builtModule());
        // Told inside the static's initializer, so a failed load is reported once however many
        // callers ask for the table.
        if (made.unavailable)
            tellUnavailable(*made.unavailable);
        return made;
    }();
    return loaded;
}

} // namespace

const Functions* functions() {
    return loadedModule().table;
}

int loadedCopy() {
    return loadedModule().copy;
}

void tellUnavailable(const Unavailable& why) {
    qWarning("%s cannot be read: %s", qUtf8Printable(why.what), qUtf8Printable(why.reason));
    Report& shared = report();
    std::function<void(const Unavailable&)> handler;
    {
        QMutexLocker lock(&shared.mutex);
        // Checking for a handler and storing the reason happen under one lock, so a handler being
        // set meanwhile can neither miss the reason nor get it twice.
        if (!shared.handler) {
            shared.untold.push_back(why);
            return;
        }
        handler = shared.handler;
    }
    ThreadHandOff::toMainThread([handler, why] { handler(why); });
}

void whenUnavailable(std::function<void(const Unavailable&)> handler) {
    Report& shared = report();
    std::vector<Unavailable> already;
    {
        QMutexLocker lock(&shared.mutex);
        shared.handler = handler;
        // Emptied as it is taken, so a handler set later is not told these again.
        already = std::exchange(shared.untold, {});
    }
    // Runs on the calling thread with the lock released, so the handler may call back into
    // tellUnavailable() without deadlocking.
    for (const Unavailable& why : already)
        handler(why);
}

} // namespace CodecModule
