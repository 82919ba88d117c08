#include "store/UnsentWriting.h"

#include "platform/ConsoleLine.h"
#include "store/ColumnCodec.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"

#include <QCryptographicHash>
#include <QPointer>

namespace UnsentWriting {

void note(JournalEntry& entry) {
    ModelContext* context = entry.modelContext();
    if (!context || entry.isDeleted())
        return;
    // The words before this change are those the store holds (what a peer last received, when
    // the entry was not marked yet): a stored mark keeps the first ones it was given.
    const auto stored = entry.storedWords();
    entry.noteUsersWriting(context->container().nextWritingMark(),
                           stored ? wordsDigest(stored->title, stored->bodyText, stored->moodRaw)
                                  : QByteArray());
}

bool isMarked(ModelContext& context, const JournalEntry& entry) {
    return markOf(context, entry).has_value();
}

QHash<qint64, Mark> markedAmong(ModelContext& context, const std::vector<qint64>& rows) {
    QHash<qint64, Mark> marked;
    if (rows.empty())
        return marked;
    context.queryEach(
        QStringLiteral(
            "SELECT entry, before FROM UnsentWriting WHERE entry IN (SELECT value FROM json_each(?))"),
        {ColumnCodec::rowList(rows)}, [&](const SqliteStatement& row) {
            marked.insert(row.columnInt(0),
                          Mark{row.isNull(1) ? QByteArray() : row.columnVariant(1).toByteArray()});
        });
    return marked;
}

std::optional<Mark> markOf(ModelContext& context, const JournalEntry& entry) {
    const qint64 row = entry.persistentModelID().rowid;
    if (row > 0) {
        const auto stored = markedAmong(context, {row});
        if (!stored.isEmpty())
            return stored.value(row);
    }
    if (entry.pendingWritingMark())
        return Mark{entry.pendingWritingBefore()};
    return std::nullopt;
}

QByteArray wordsDigest(const QString& title, const QString& bodyText, const std::optional<QString>& moodRaw) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : {title, bodyText, moodRaw.value_or(QString())}) {
        const QByteArray bytes = part.toUtf8();
        const qint64 size = bytes.size();
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        hash.addData(bytes);
    }
    hash.addData(QByteArrayView(moodRaw ? "1" : "0", 1));
    return hash.result();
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
                          "DEFERRABLE INITIALLY DEFERRED, mark INTEGER NOT NULL, before BLOB)");
}

QString latestStoredMarkQuery() {
    return QStringLiteral("SELECT coalesce(max(mark), 0) FROM UnsentWriting");
}

} // namespace UnsentWriting
