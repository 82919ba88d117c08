// qn-harness dump <data folder>: prints the whole store as one sync payload (JSON), as "GET /sync"
// without "since" would send it (every entry, those dated at or before 1970 too), without
// clearing the deletion tombstones it carries.
#include "HarnessCommand.h"

#include "store/ModelContainer.h"
#include "store/StoreError.h"
#include "sync/SyncManager.h"

#include <cstdio>

namespace {

int runDump(const QStringList& arguments) {
    if (arguments.size() != 1) {
        Harness::err(QStringLiteral("usage: qn-harness dump <data folder>"));
        return 2;
    }
    auto container = Harness::openStore(arguments.at(0));
    if (!container)
        return 1;
    try {
        const SyncPayload payload =
            SyncManager::shared().buildPayload(std::nullopt, container->mainContext());
        const QByteArray json = payload.encoded();
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return 0;
    } catch (const StoreError& error) {
        Harness::err(QStringLiteral("Cannot read the store: ") + error.description());
    } catch (const SyncCodingError& error) {
        Harness::err(QStringLiteral("Cannot write the payload: ") + error.description());
    }
    return 1;
}

} // namespace

QN_HARNESS_COMMAND("dump", "<data folder>", runDump)
