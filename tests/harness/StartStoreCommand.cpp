// qn-harness start-store <data folder> [--fail-opens N [--fail-kind unreadable|full|readonly|io]]
//                        [--unfinished remove|keep]
// Runs the application's start-up over a data folder, without the window: the store's opening
// (the move-aside of an unreadable store, and the end of the process when that fails too, or when
// the disk is full, read-only or failing), then what an earlier run left: long jobs cut short are
// taken back or finished, files cut short in the media folders removed. Each import cut short
// with entries in the store is printed ("Unfinished import: ...") and, with --unfinished, removed
// or kept as the window's question would. --fail-opens makes the first N attempts fail as if the
// file were unreadable, or with the error --fail-kind names. A store that can only be read is
// named so.
#include "HarnessCommand.h"

#include "app/QuillnestApp.h"
#include "app/StartupRecovery.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "store/ModelContainer.h"
#include "store/StoreError.h"

#include <QThreadPool>

namespace {

int runStartStore(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        Harness::err(QStringLiteral(
            "usage: qn-harness start-store <data folder> [--fail-opens N [--fail-kind KIND]]"));
        return 2;
    }
    AppPaths::setRootOverride(arguments.first());
    int failures = 0;
    const qsizetype flag = arguments.indexOf(QStringLiteral("--fail-opens"));
    if (flag >= 0 && flag + 1 < arguments.size())
        failures = arguments.at(flag + 1).toInt();
    StoreError injected(StoreError::Kind::Unreadable, QStringLiteral("file is not a database"));
    const qsizetype kindFlag = arguments.indexOf(QStringLiteral("--fail-kind"));
    const QString kind =
        kindFlag >= 0 && kindFlag + 1 < arguments.size() ? arguments.at(kindFlag + 1) : QString();
    if (kind == QLatin1String("full"))
        injected = StoreError(StoreError::Kind::DiskFull, QStringLiteral("database or disk is full"));
    else if (kind == QLatin1String("readonly"))
        injected =
            StoreError(StoreError::Kind::ReadOnly, QStringLiteral("attempt to write a readonly database"));
    else if (kind == QLatin1String("io"))
        injected = StoreError(StoreError::Kind::Io, QStringLiteral("disk I/O error"));
    auto opener = [failures, injected](const QString& path) mutable -> std::shared_ptr<ModelContainer> {
        if (failures-- > 0)
            throw injected;
        return ModelContainer::open(path);
    };
    auto container = QuillnestApp::makeSharedModelContainer(opener);
    Harness::out(QStringLiteral("opened %1%2")
                     .arg(container->storePath(),
                          container->isReadOnly() ? QStringLiteral(" (read-only)") : QString()));

    StartupRecovery recovery(container);
    const qsizetype unfinishedFlag = arguments.indexOf(QStringLiteral("--unfinished"));
    const QString answer = unfinishedFlag >= 0 && unfinishedFlag + 1 < arguments.size()
                               ? arguments.at(unfinishedFlag + 1)
                               : QString();
    int status = 0;
    for (const UnfinishedJobs::UnfinishedImport& import : recovery.unfinishedImports()) {
        Harness::out(
            QStringLiteral("Unfinished import: \"%1\", %2 entries saved%3")
                .arg(import.journalName)
                .arg(import.storedEntries)
                .arg(import.journalMadeForImport ? QStringLiteral(", journal made for it") : QString()));
        if (answer == QLatin1String("remove")) {
            if (const auto failure = UnfinishedJobs::removeImport(import, container->mainContext())) {
                Harness::err(QStringLiteral("Could not remove it: ") + *failure);
                status = 1;
            } else {
                Harness::out(QStringLiteral("Removed it"));
            }
        } else if (answer == QLatin1String("keep")) {
            UnfinishedJobs::keepImport(import, container->mainContext());
            Harness::out(QStringLiteral("Kept it"));
        }
    }
    BackgroundWork::pool()->waitForDone();
    return status;
}

} // namespace

QN_HARNESS_COMMAND(
    "start-store",
    "<data folder> [--fail-opens N [--fail-kind unreadable|full|readonly|io]] [--unfinished remove|keep]",
    runStartStore)
