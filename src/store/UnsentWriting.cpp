#include "store/UnsentWriting.h"

#include "platform/ConsoleLine.h"
#include "store/ColumnCodec.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"

#include <QPointer>

namespace UnsentWriting {

void note(JournalEntry& entry) {
    ModelContext* context = entry.modelContext();
    if (!context || entry.isDeleted())
        return;
    entry.noteUsersWriting(context->container().nextWritingMark());
}

bool isMarked(ModelContext& context, const JournalEntry& entry) {
    if (entry.pendingWritingMark())
        return true;
    const qint64 row = entry.persistentModelID().rowid;
    return row > 0 && !markedAmong(context, {row}).isEmpty();
}

QSet<qint64> markedAmong(ModelContext& context, const std::vector<qint64>& rows) {
    QSet<qint64> marked;
    if (rows.empty())
        return marked;
    context.queryEach(
        QStringLiteral("SELECT entry FROM UnsentWriting WHERE entry IN (SELECT value FROM json_each(?))"),
        {ColumnCodec::rowList(rows)}, [&](const SqliteStatement& row) { marked.insert(row.columnInt(0)); });
    return marked;
}

qint64 latestMark(const ModelContainer& container) {
    return container.latestWritingMark();
}

void delivered(ModelContext& context, const std::vector<qint64>& rows, qint64 mark) {
    if (rows.empty())
        return;
    // Not while another transaction holds the store (a merge's, a repair's): it goes once that
    // one has ended. Until then the marks stand, which at worst keeps a version the peer has.
    const QPointer<ModelContext> target(&context);
    context.container().afterWriteHold([target, rows, mark] {
        if (!target)
            return;
        try {
            SqliteDatabase& db = target->database();
            SqliteTransaction transaction(db);
            auto clear = db.prepare(QStringLiteral("DELETE FROM UnsentWriting WHERE mark <= ? AND entry IN "
                                                   "(SELECT value FROM json_each(?))"),
                                    false);
            clear->bind(1, mark);
            clear->bind(2, ColumnCodec::rowList(rows));
            clear->run();
            transaction.commit();
        } catch (const StoreError& error) {
            printConsoleLine(QStringLiteral("❌ The sent writing could not be noted as received: ") +
                             error.description());
        }
    });
}

QString createTableStatement() {
    // Keyed by the entry's row: a mark goes with its entry when the entry is deleted.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS UnsentWriting ("
                          "entry INTEGER PRIMARY KEY REFERENCES JournalEntry(pk) ON DELETE CASCADE "
                          "DEFERRABLE INITIALLY DEFERRED, mark INTEGER NOT NULL)");
}

QString latestStoredMarkQuery() {
    return QStringLiteral("SELECT coalesce(max(mark), 0) FROM UnsentWriting");
}

} // namespace UnsentWriting
