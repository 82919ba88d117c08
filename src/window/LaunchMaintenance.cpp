/*
 * Prepares the store at launch and leaves the user interface to its caller. One function builds
 * and inserts a starter journal; the other runs the launch purge of the trash and turns its result
 * into console lines and, at times, a Notice.
 */
#include "window/LaunchMaintenance.h"

#include "platform/ConsoleLine.h"
#include "platform/CountText.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/TrashEmptying.h"

namespace LaunchMaintenance {

std::shared_ptr<Journal> makeFirstJournal(ModelContext& context) {
    auto journal = Journal::make(QStringLiteral("Personal"), QStringLiteral("#007AFF"),
                                 QStringLiteral("book.closed.fill"), 0);
    EntryChanges::insertJournal(context, journal, true);
    return journal;
}

std::optional<Notice> finishCutShortEmptying(ModelContext& context, const QDateTime& now) {
    const TrashEmptying::LaunchPurge purge = TrashEmptying::purgeAtLaunch(context, now);
    // Logged before the check below, so a failed purge with no cut-short emptying reaches the
    // console but gives no Notice.
    if (purge.failure)
        printConsoleLine(QStringLiteral("❌ The old trash could not be emptied: ") + purge.failureDetails);
    if (!purge.finishedEmptying)
        return std::nullopt;
    // finishedEmptying can be set together with failure: it says there was an emptying to finish,
    // not that it succeeded. Failure must therefore be tested before the success text is built.
    if (purge.failure) {
        return Notice{true, QStringLiteral("The trash could not be emptied."),
                      QStringLiteral("Quillnest ended before it had finished emptying the trash, and "
                                     "the entries left in it could not be removed at this start: "
                                     "%1\nThey stay in the trash; Quillnest tries again at the next "
                                     "start.")
                          .arg(*purge.failure)};
    }
    printConsoleLine(QStringLiteral("Finished emptying the trash that was cut short: %1 entries removed.")
                         .arg(purge.emptyingRemoved));
    return Notice{
        false, QStringLiteral("The trash was emptied."),
        QStringLiteral("Quillnest ended before it had finished emptying the trash. The "
                       "rest of it has now been removed: %1.")
            .arg(countText(purge.emptyingRemoved, QStringLiteral("entry"), QStringLiteral("entries")))};
}

} // namespace LaunchMaintenance
