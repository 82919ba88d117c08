// qn-harness start-store <data folder> [--fail-opens N]
// Runs the application's store opening at start-up over a data folder: the move-aside of an
// unreadable store, and the end of the process when that fails too. --fail-opens makes the first
// N attempts fail as if the file were unreadable.
#include "HarnessCommand.h"

#include "app/QuillnestApp.h"
#include "platform/AppPaths.h"
#include "store/ModelContainer.h"
#include "store/StoreError.h"

namespace {

int runStartStore(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        Harness::err(QStringLiteral("usage: qn-harness start-store <data folder> [--fail-opens N]"));
        return 2;
    }
    AppPaths::setRootOverride(arguments.first());
    int failures = 0;
    const qsizetype flag = arguments.indexOf(QStringLiteral("--fail-opens"));
    if (flag >= 0 && flag + 1 < arguments.size())
        failures = arguments.at(flag + 1).toInt();
    auto opener = [failures](const QString& path) mutable -> std::shared_ptr<ModelContainer> {
        if (failures-- > 0)
            throw StoreError(StoreError::Kind::Unreadable, QStringLiteral("file is not a database"));
        return ModelContainer::open(path);
    };
    auto container = QuillnestApp::makeSharedModelContainer(opener);
    Harness::out(QStringLiteral("opened %1").arg(container->storePath()));
    return 0;
}

} // namespace

QN_HARNESS_COMMAND("start-store", "<data folder> [--fail-opens N]", runStartStore)
