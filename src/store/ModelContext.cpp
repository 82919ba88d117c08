/*
 * Keeps records in memory in step with the rows of one SQLite connection. Fetches turn rows into
 * shared records through an identity map of weak references, so a row has one object while
 * somebody holds it. Inserts, edits and deletes only collect in three pending lists; a save writes
 * them in one transaction, waits while another context holds the container's writes, or leaves
 * them to a running stepped save. Reads lay the pending records over the stored rows, and
 * relationship lists are merged the same way. A context works on the thread that made it.
 */
#include "store/ModelContext.h"

#include "platform/BackgroundWork.h"
#include "platform/ConsoleLine.h"
#include "store/Attachment.h"
#include "store/BulkJobQueue.h"
#include "store/ColumnCodec.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "store/Tag.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Text tests and the name order, so SQL and in-memory evaluation agree (SQLite's own LIKE and
// NOCASE fold ASCII only).
QString argText(sqlite3_value* v) {
    // The text is asked for before its length: this call may convert the value to UTF-8, and
    // sqlite3_value_bytes then counts the bytes of that form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return text ? QString::fromUtf8(text, sqlite3_value_bytes(v)) : QString();
}

// One body for the three SQL text tests, chosen at compile time: 0 looks anywhere in the text, 1
// at its start, any other number at its end. The SQL arguments are the text, the text looked for,
// and a number that is nonzero to ignore case.
template <int Kind> void textTest(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A NULL column answers 0 and not NULL, so a NOT around the test is true for such a row. With
    // a NULL answer the NOT would be NULL too and the row would drop out of both results.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const QString haystack = argText(argv[0]);
    const QString needle = argText(argv[1]);
    const Qt::CaseSensitivity cs = sqlite3_value_int(argv[2]) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    bool result = false;
    if constexpr (Kind == 0)
        result = haystack.contains(needle, cs);
    else if constexpr (Kind == 1)
        result = haystack.startsWith(needle, cs);
    else
        result = haystack.endsWith(needle, cs);
    sqlite3_result_int(ctx, result ? 1 : 0);
}

// SQLite passes byte lengths and no promise of a closing NUL, so the lengths must go along.
// applyPending sorts with the same compareText, which keeps the SQL path and the in-memory path in
// one order.
int collateText(void*, int aLength, const void* a, int bLength, const void* b) {
    return compareText(QString::fromUtf8(static_cast<const char*>(a), aLength),
                       QString::fromUtf8(static_cast<const char*>(b), bLength));
}

void configure(SqliteDatabase& db) {
    // The timeout is in milliseconds: a statement that meets another connection's lock keeps
    // trying for up to 5 seconds before it fails as busy. SQLite ignores a change of foreign_keys
    // inside a transaction, so this runs while none is open.
    db.exec(
        QStringLiteral("PRAGMA busy_timeout = 5000; PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;"));
    sqlite3* handle = db.handle();
    // The deterministic flag promises the same answer for the same arguments, which lets SQLite
    // evaluate a call once where its arguments do not vary.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(handle, "qn_contains", 3, flags, nullptr, textTest<0>, nullptr, nullptr);
    sqlite3_create_function(handle, "qn_begins", 3, flags, nullptr, textTest<1>, nullptr, nullptr);
    sqlite3_create_function(handle, "qn_ends", 3, flags, nullptr, textTest<2>, nullptr, nullptr);
    sqlite3_create_collation(handle, "QN_TEXT", SQLITE_UTF8, nullptr, collateText);
}

// Builds the ORDER BY clause with the row key as the last term, so the order is total. A
// descending sort on a text field f gives " ORDER BY t.f COLLATE QN_TEXT DESC, t.pk DESC"; no sort
// keys at all give " ORDER BY t.pk ASC".
QString orderBy(const EntityDescription& entity, const std::vector<SortDescriptor>& sortBy,
                const QString& alias) {
    QStringList terms;
    for (const SortDescriptor& sort : sortBy) {
        const int index = entity.fieldIndex(sort.field);
        // The field name becomes part of the SQL text, where no parameter can stand for it, so
        // only a name the entity lists gets past this point.
        if (index < 0)
            throw std::invalid_argument(QStringLiteral("%1 has no field %2")
                                            .arg(QLatin1String(entity.table), sort.field)
                                            .toStdString());
        const FieldInfo& field = entity.fields[static_cast<size_t>(index)];
        QString term = alias + QLatin1Char('.') + QLatin1String(field.name);
        if (field.type == FieldType::String)
            term += QStringLiteral(" COLLATE QN_TEXT");
        term += sort.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
        terms << term;
    }
    // Rows that tie on every key keep their insertion order, in the direction of the last key
    // so an index ending in that key (and so in the row) still yields the order without a sort.
    const bool descending = !sortBy.empty() && !sortBy.back().ascending;
    terms << alias + (descending ? QStringLiteral(".pk DESC") : QStringLiteral(".pk ASC"));
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

// Statements whose text depends on the number of values are not worth caching.
bool cacheable(const Predicate::Sql& sql) {
    // Only the values of the predicate count: 16 still ask for caching, 17 do not. The LIMIT and
    // OFFSET that a fetch adds take fixed places in the text and need no counting.
    return sql.parameters.size() <= 16;
}

// The key comes first and the fields follow in the order of entity.fields; for fields a and b the
// text is "INSERT INTO T (pk,a,b) VALUES (?,?,?)". writeInsertion binds by these positions, so the
// two must change together.
QString insertSql(const EntityDescription& entity) {
    QStringList columns{QStringLiteral("pk")};
    QStringList marks{QStringLiteral("?")};
    for (const FieldInfo& field : entity.fields) {
        columns << QLatin1String(field.name);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(entity.tableName(), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

// Here the mark for the key stands last, after one for each field, which is why writeUpdate binds
// the row at the number of fields plus one.
QString updateSql(const EntityDescription& entity) {
    QStringList assignments;
    for (const FieldInfo& field : entity.fields)
        assignments << QLatin1String(field.name) + QStringLiteral(" = ?");
    return QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?")
        .arg(entity.tableName(), assignments.join(QLatin1Char(',')));
}

} // namespace

// The rank by which save() sorts its deletions. The sort is stable, so records of one kind keep
// the order in which they were removed.
int ModelContext::deleteOrder(EntityKind kind) {
    // Links and children before their owners, so no constraint is ever seen half-done.
    switch (kind) {
    case EntityKind::Tag:
        return 0;
    case EntityKind::Attachment:
        return 1;
    case EntityKind::JournalEntry:
        return 2;
    case EntityKind::Journal:
        return 3;
    }
    return 4;
}

// Ties the context to the calling thread and gives it a connection of its own to the container's
// store. What other connections have not committed is invisible through it, and so are this
// context's writes to them until it commits.
ModelContext::ModelContext(std::shared_ptr<ModelContainer> container)
    : m_container(std::move(container)), m_thread(QThread::currentThread()),
      m_stepped(std::make_unique<SaveInSteps>(*this)), m_bulkJobs(std::make_unique<BulkJobQueue>()) {
    m_db = std::make_unique<SqliteDatabase>(m_container->storePath(), false);
    configure(*m_db);
    if (auto cancellation = BackgroundWork::currentCancellation()) {
        // A load overtaken by a newer one ends where it is: its statement fails as interrupted
        // (a StoreError its loader treats as a failed read, whose result nobody applies).
        m_cancellation = std::make_unique<CancellationToken>(std::move(*cancellation));
        // SQLite calls this about every 1000 virtual machine instructions while a statement runs,
        // and a nonzero answer interrupts that statement. The handler keeps the bare pointer, so
        // the token has to live as long as statements can run on this connection.
        sqlite3_progress_handler(
            m_db->handle(), 1000,
            [](void* token) { return static_cast<CancellationToken*>(token)->isCancelled() ? 1 : 0; },
            m_cancellation.get());
    }
}

ModelContext::~ModelContext() {
    // Records outlive their context only as detached values; cut the links between them so
    // lists that point at each other do not keep each other alive. Every record is held here
    // until all are cut, so none goes away (and edits the identity map) inside the loops.
    std::vector<std::shared_ptr<PersistentModel>> models = liveRegisteredModels();
    for (const auto* list : {&m_inserted, &m_changed, &m_deleted})
        list->forEach([&](const std::shared_ptr<PersistentModel>& model) { models.push_back(model); });
    // Detaching is a pass of its own: when the first relationship is cut below, no record still
    // names this context, whichever others that cut reaches.
    for (const auto& model : models)
        model->m_context = nullptr;
    for (const auto& model : models)
        model->forgetRelationships();
}

// Hands out strong references, so the records cannot go away while the caller walks them, even if
// a listener drops its own. Entries whose record is already gone are passed over. Within one kind
// the order is that of the hash and means nothing.
std::vector<std::shared_ptr<PersistentModel>>
ModelContext::liveRegisteredModels(std::optional<EntityKind> kind) const {
    std::vector<std::shared_ptr<PersistentModel>> models;
    for (int k = 0; k < entityKindCount; ++k) {
        if (kind && static_cast<int>(*kind) != k)
            continue;
        const auto& registry = m_registry[k];
        for (auto it = registry.cbegin(); it != registry.cend(); ++it) {
            if (auto model = it.value().lock())
                models.push_back(std::move(model));
        }
    }
    return models;
}

// Counts entries and not living records: an entry whose record has gone is included until
// forgetExpired or a new record for that row takes it out.
qsizetype ModelContext::identityMapSize() const {
    qsizetype size = 0;
    for (const auto& registry : m_registry)
        size += registry.size();
    return size;
}

// Q_ASSERT_X is compiled out when Qt's assertions are off, so this is a check for development
// builds and not a lock.
void ModelContext::assertThread() const {
    Q_ASSERT_X(QThread::currentThread() == m_thread, "ModelContext", "used from another thread");
}

// Null means either that the row has no entry or that its record has gone. A record removed but
// not yet saved is still found here, so callers that must not show it have to test isDeleted().
std::shared_ptr<PersistentModel> ModelContext::registered(EntityKind kind, qint64 rowid) const {
    const auto& registry = m_registry[static_cast<int>(kind)];
    auto it = registry.constFind(rowid);
    return it == registry.constEnd() ? nullptr : it.value().lock();
}

// The map takes a weak reference, so registering does not keep the record alive. An entry left
// behind by an earlier record of the same row is replaced.
void ModelContext::registerModel(const std::shared_ptr<PersistentModel>& model) {
    m_registry[static_cast<int>(model->entityKind())].insert(model->m_rowid, model);
    model->m_registered = true;
    model->m_registeredKind = model->entityKind();
}

// Finds the entry by the record's row, so it has to run while m_rowid is still the one it was
// registered under. The record itself lives on for whoever holds it.
void ModelContext::unregisterModel(PersistentModel* model) {
    m_registry[static_cast<int>(model->entityKind())].remove(model->m_rowid);
    model->m_registered = false;
}

// Takes out the map entry of a record that has gone, so a long-lived context does not gather dead
// entries.
void ModelContext::forgetExpired(EntityKind kind, qint64 rowid) {
    // A record let go on another thread leaves its entry for the next fetch of its row to replace.
    if (QThread::currentThread() != m_thread)
        return;
    auto& registry = m_registry[static_cast<int>(kind)];
    auto it = registry.find(rowid);
    // The row may have been fetched again meanwhile, and then the entry belongs to a new living
    // record and has to stay.
    if (it == registry.end() || !it.value().expired())
        return;
    // After this, a table with a capacity of 8192 is shrunk once fewer than 1024 entries are left,
    // while one of 4096 or less is left at its size.
    registry.erase(it);
    // A map emptied by a large dropped fetch gives its table back too.
    if (registry.capacity() > 4096 && registry.size() < registry.capacity() / 8)
        registry.squeeze();
}

// The count covers inserted, changed and deleted records together. Reads use it to pick the plain
// SQL path when memory has nothing to add for a kind, so every change to the lists must keep it
// right.
bool ModelContext::hasPending(EntityKind kind) const {
    return m_pendingCount[static_cast<int>(kind)] > 0;
}

bool ModelContext::hasChanges() const {
    return !m_inserted.empty() || !m_changed.empty() || !m_deleted.empty();
}

// Deleted records are included, unlike in pendingModels, so the set names all that the next save
// would touch.
QSet<PersistentIdentifier> ModelContext::pendingIdentifiers() const {
    QSet<PersistentIdentifier> ids;
    for (const auto* list : {&m_inserted, &m_changed, &m_deleted})
        list->forEach(
            [&](const std::shared_ptr<PersistentModel>& model) { ids.insert(model->persistentModelID()); });
    return ids;
}

// Inserted records come first and then the changed ones, each in the order of its list. Deleted
// records are left out: the callers use this to add records to a result, and a deleted one must
// never be added.
std::vector<std::shared_ptr<PersistentModel>> ModelContext::pendingModels(EntityKind kind) const {
    std::vector<std::shared_ptr<PersistentModel>> result;
    for (const auto* list : {&m_inserted, &m_changed}) {
        list->forEach([&](const std::shared_ptr<PersistentModel>& model) {
            if (model->entityKind() == kind)
                result.push_back(model);
        });
    }
    return result;
}

// Turns the current row of a statement into its record. A record already in memory is returned
// without reading the other columns, so its unsaved edits survive a fetch. It may be one that is
// pending deletion, which the callers filter out where it matters.
std::shared_ptr<PersistentModel> ModelContext::materialize(const EntityDescription& entity,
                                                           const SqliteStatement& stmt, int firstColumn) {
    // The key sits at firstColumn and the fields follow it. prefetch passes 1 because its column 0
    // holds the owner's key: the record's key is then read from column 1 and its fields from
    // column 2 on.
    const qint64 rowid = stmt.columnInt(firstColumn);
    if (auto existing = registered(entity.kind, rowid))
        return existing;
    auto model = entity.create();
    model->m_rowid = rowid;
    model->m_context = this;
    model->m_state = PersistentModel::State::Clean;
    model->readColumns(stmt, firstColumn + 1);
    // From here only the returned pointer keeps the record alive, so a caller that drops it loses
    // the record and has to read the row again.
    registerModel(model);
    return model;
}

// Gives null for an invalid identifier, for a row that does not exist and for a record whose
// deletion is pending.
std::shared_ptr<PersistentModel> ModelContext::model(const PersistentIdentifier& id) {
    assertThread();
    if (!id.isValid())
        return nullptr;
    // Memory is asked first because the row of a removed record stays in the store until the save;
    // reading it would bring the record back to the caller.
    if (auto existing = registered(id.entity, id.rowid))
        return existing->isDeleted() ? nullptr : existing;
    const EntityDescription& entity = EntityDescription::of(id.entity);
    auto stmt = m_db->prepare(QStringLiteral("SELECT %1 FROM %2 t WHERE t.pk = ?")
                                  .arg(entity.selectColumns(QStringLiteral("t")), entity.tableName()));
    stmt->bind(1, id.rowid);
    std::shared_ptr<PersistentModel> result;
    if (stmt->step())
        result = materialize(entity, *stmt, 0);
    // A statement left in the middle of its rows keeps its read transaction open, and with it an
    // old view of the store, so it is reset as soon as the row is read.
    stmt->reset();
    return result;
}

// The result has one place for each identifier, in the same order, with null for an invalid,
// missing or deleted one. An identifier given twice gets the same object in both places.
std::vector<std::shared_ptr<PersistentModel>>
ModelContext::modelsOf(const std::vector<PersistentIdentifier>& ids) {
    assertThread();
    // One statement text per kind of record: a short block is padded with its last row's key,
    // which names that row again and reads nothing more.
    constexpr int rowsPerRead = 64;
    std::vector<std::shared_ptr<PersistentModel>> result(ids.size());
    std::vector<PersistentIdentifier> toRead;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const PersistentIdentifier& id = ids[i];
        if (!id.isValid())
            continue;
        if (auto existing = registered(id.entity, id.rowid))
            result[i] = std::move(existing);
        else
            toRead.push_back(id);
    }
    // Holds what is read until it is handed out: the identity map keeps only weak references.
    std::vector<std::shared_ptr<PersistentModel>> read;
    // A block ends after 64 rows or where the kind changes. For 100 identifiers of one kind the
    // first block covers 0 to 63 and the second 64 to 99; identifiers that switch kind at every
    // step are read one by one, so grouping them by kind saves reads.
    for (std::size_t start = 0; start < toRead.size();) {
        const EntityDescription& entity = EntityDescription::of(toRead[start].entity);
        std::size_t end = start;
        while (end < toRead.size() && end - start < rowsPerRead && toRead[end].entity == entity.kind)
            ++end;
        QString marks = QStringLiteral("?");
        for (int m = 1; m < rowsPerRead; ++m)
            marks += QStringLiteral(",?");
        auto stmt =
            m_db->prepare(QStringLiteral("SELECT %1 FROM %2 t WHERE t.pk IN (%3)")
                              .arg(entity.selectColumns(QStringLiteral("t")), entity.tableName(), marks));
        const auto reset = qScopeGuard([&stmt] { stmt->reset(); });
        // In a second block from 64 to 99, m = 35 binds the last row, 99, and m = 36 to 63 bind it
        // again, because min(64 + m, 99) stops there.
        for (int m = 0; m < rowsPerRead; ++m)
            stmt->bind(m + 1, toRead[std::min(start + std::size_t(m), end - 1)].rowid);
        while (stmt->step())
            read.push_back(materialize(entity, *stmt, 0));
        start = end;
    }
    // The rows of an IN list come back in no promised order, so each place is filled by looking up
    // its own key. The records read above are still held in `read`, or these lookups could find
    // nothing.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!result[i] && ids[i].isValid())
            result[i] = registered(ids[i].entity, ids[i].rowid);
        // This also covers records found in memory in the first pass, which were taken without a
        // test for a pending deletion.
        if (result[i] && result[i]->isDeleted())
            result[i] = nullptr;
    }
    return result;
}

// Without pending records of this kind SQL filters, sorts and windows; with them SQL only filters
// and applyPending does the rest. With includePendingChanges off, rows are picked by their stored
// values, yet a record already in memory is handed out as it is, even one whose deletion is
// pending.
std::vector<std::shared_ptr<PersistentModel>> ModelContext::fetchModels(const EntityDescription& entity,
                                                                        const FetchRequest& request) {
    assertThread();
    // The limit must stay out of the SQL when this is true: a limit of 10 could be used up by rows
    // already deleted in memory, while a matching new record would never be considered.
    const bool overlay = request.includePendingChanges && hasPending(entity.kind);
    const QString alias = QStringLiteral("t");
    const Predicate::Sql where = request.predicate.toSql(entity, alias);
    QString sql = QStringLiteral("SELECT %1 FROM %2 t").arg(entity.selectColumns(alias), entity.tableName());
    if (!request.predicate.isAlwaysTrue())
        sql += QStringLiteral(" WHERE ") + where.text;
    QVariantList parameters = where.parameters;
    if (!overlay) {
        sql += orderBy(entity, request.sortBy, alias);
        // SQLite takes an OFFSET only together with a LIMIT, and a negative LIMIT means none. An
        // offset of 20 without a limit therefore binds -1 and 20.
        if (request.fetchLimit || request.fetchOffset > 0) {
            sql += QStringLiteral(" LIMIT ? OFFSET ?");
            parameters << qint64(request.fetchLimit.value_or(-1)) << qint64(std::max(0, request.fetchOffset));
        }
    } else {
        // Sorting and windowing happen in memory, over stored and pending records alike;
        // validate the order here so a bad field name fails the same way on both paths.
        orderBy(entity, request.sortBy, alias);
    }

    std::vector<std::shared_ptr<PersistentModel>> rows;
    auto stmt = m_db->prepare(sql, cacheable(where));
    stmt->bindAll(parameters);
    while (stmt->step())
        rows.push_back(materialize(entity, *stmt, 0));
    stmt->reset();

    // Must come before the prefetch: only now is it settled which records are in the window, and
    // relationships are then loaded for those alone.
    if (overlay)
        rows = applyPending(entity, request, std::move(rows));
    if (!request.relationshipKeyPathsForPrefetching.isEmpty())
        prefetch(entity, rows, request.relationshipKeyPathsForPrefetching);
    return rows;
}

// Corrects rows that were picked by their stored values to what memory says now, then sorts and
// cuts the window. It works in three steps: drop what no longer belongs, add what belongs now,
// order the rest.
std::vector<std::shared_ptr<PersistentModel>>
ModelContext::applyPending(const EntityDescription& entity, const FetchRequest& request,
                           std::vector<std::shared_ptr<PersistentModel>> rows) {
    std::vector<std::shared_ptr<PersistentModel>> result;
    QSet<const PersistentModel*> present;
    for (auto& model : rows) {
        if (model->isDeleted())
            continue;
        // SQL matched the stored values, and an edit may have taken the record out of the
        // predicate since. A clean record equals its row, so it needs no second test.
        if (model->m_state == PersistentModel::State::Changed && !request.predicate.evaluate(*model))
            continue;
        present.insert(model.get());
        result.push_back(std::move(model));
    }
    // Brings in new records and those whose edits made them match. Changed records that SQL
    // already found are in `present` and would otherwise appear twice.
    for (auto& model : pendingModels(entity.kind)) {
        if (!present.contains(model.get()) && request.predicate.evaluate(*model))
            result.push_back(model);
    }

    // Sort keys once, then order by them with the row as the last key, like the SQL path.
    std::vector<int> indexes;
    // No index can be -1 here: fetchModels has run orderBy over the same sort keys, and that
    // throws for an unknown field.
    for (const SortDescriptor& sort : request.sortBy)
        indexes.push_back(entity.fieldIndex(sort.field));
    struct Keyed {
        std::vector<QVariant> keys;
        std::shared_ptr<PersistentModel> model;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(result.size());
    for (auto& model : result) {
        Keyed k;
        for (int index : indexes) {
            const FieldInfo& field = entity.fields[static_cast<size_t>(index)];
            // Text is compared as it is, the way QN_TEXT does it. Other types are first turned
            // into the form they are stored in, so values compare here as their columns do in SQL.
            k.keys.push_back(field.type == FieldType::String
                                 ? model->fieldValue(index)
                                 : storedValue(field.type, model->fieldValue(index)));
        }
        k.model = std::move(model);
        keyed.push_back(std::move(k));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        for (size_t i = 0; i < indexes.size(); ++i) {
            const QVariant& x = a.keys[i];
            const QVariant& y = b.keys[i];
            int c = 0;
            // SQLite sorts NULL below every value, so a null key comes first in an ascending sort
            // and last in a descending one; two nulls tie and leave the choice to the next key.
            if (x.isNull() || y.isNull())
                c = x.isNull() == y.isNull() ? 0 : (x.isNull() ? -1 : 1);
            else if (x.typeId() == QMetaType::QString)
                c = compareText(x.toString(), y.toString());
            else if (x.typeId() == QMetaType::Double)
                c = x.toDouble() < y.toDouble() ? -1 : (x.toDouble() > y.toDouble() ? 1 : 0);
            else
                c = x.toLongLong() < y.toLongLong() ? -1 : (x.toLongLong() > y.toLongLong() ? 1 : 0);
            if (c != 0)
                return request.sortBy[i].ascending ? c < 0 : c > 0;
        }
        // Rows 5 and 9 that tie on every key come out as 5, 9 when the last key ascends and as 9,
        // 5 when it descends, the same as the pk term of orderBy.
        const bool descending = !request.sortBy.empty() && !request.sortBy.back().ascending;
        return descending ? a.model->m_rowid > b.model->m_rowid : a.model->m_rowid < b.model->m_rowid;
    });

    std::vector<std::shared_ptr<PersistentModel>> window;
    const size_t offset = static_cast<size_t>(std::max(0, request.fetchOffset));
    // With 10 records, an offset of 8 and a limit of 5, the records at 8 and 9 are returned; an
    // offset of 10 or more gives an empty window.
    for (size_t i = offset; i < keyed.size(); ++i) {
        if (request.fetchLimit && window.size() >= static_cast<size_t>(std::max(0, *request.fetchLimit)))
            break;
        window.push_back(std::move(keyed[i].model));
    }
    return window;
}

// Counts without building any record for stored rows. Pending records are corrected by arithmetic:
// if 10 stored rows match, among them one now deleted and one edited that still matches, and one
// new record matches, the result is 10 - 2 + 2 = 10.
int ModelContext::fetchCountOf(const EntityDescription& entity, const FetchRequest& request) {
    assertThread();
    const bool overlay = request.includePendingChanges && hasPending(entity.kind);
    const Predicate::Sql where = request.predicate.toSql(entity, QStringLiteral("t"));
    QString sql = QStringLiteral("SELECT count(*) FROM %1 t").arg(entity.tableName());
    if (!request.predicate.isAlwaysTrue())
        sql += QStringLiteral(" WHERE ") + where.text;
    auto stmt = m_db->prepare(sql, cacheable(where));
    stmt->bindAll(where.parameters);
    qint64 total = stmt->step() ? stmt->columnInt(0) : 0;
    stmt->reset();

    if (overlay) {
        // Stored rows of pending records may no longer count (edited or deleted); pending
        // records count when they match now.
        std::vector<qint64> pendingRows;
        std::vector<std::shared_ptr<PersistentModel>> candidates;
        // Inserted records are left out of this list: they have no stored row, so the count above
        // cannot have included them.
        for (const auto* list : {&m_changed, &m_deleted}) {
            list->forEach([&](const std::shared_ptr<PersistentModel>& model) {
                if (model->entityKind() == entity.kind)
                    pendingRows.push_back(model->m_rowid);
            });
        }
        if (!pendingRows.empty()) {
            QString stored =
                QStringLiteral("SELECT count(*) FROM %1 t WHERE t.pk IN (SELECT value FROM json_each(?))")
                    .arg(entity.tableName());
            // The brackets matter: AND binds tighter than OR, so without them a predicate with an
            // OR in it would also count rows outside the list of pending ones.
            if (!request.predicate.isAlwaysTrue())
                stored += QStringLiteral(" AND (") + where.text + QLatin1Char(')');
            auto matched = m_db->prepare(stored, false);
            matched->bind(1, ColumnCodec::rowList(pendingRows));
            // Parameter 1 is the row list, so the predicate's values start at 2.
            for (int i = 0; i < where.parameters.size(); ++i)
                matched->bindVariant(i + 2, where.parameters.at(i));
            total -= matched->step() ? matched->columnInt(0) : 0;
        }
        // Each changed record whose stored row matched was taken off above, so adding it here when
        // it matches now counts it once.
        for (auto& model : pendingModels(entity.kind)) {
            if (request.predicate.evaluate(*model))
                ++total;
        }
    }
    // The window is applied to the number alone. A total of 10 with offset 8 and limit 5 gives 2;
    // a total of 3 with offset 8 goes down to -5, which the last line turns into 0.
    total -= std::max(0, request.fetchOffset);
    if (request.fetchLimit)
        total = std::min<qint64>(total, std::max(0, *request.fetchLimit));
    return static_cast<int>(std::max<qint64>(0, total));
}

// Reads only keys when nothing of this kind is pending, so a large result costs no records. With
// pending records the full fetch has to run, because the predicate and the sort keys must then be
// judged by values in memory.
std::vector<PersistentIdentifier> ModelContext::fetchIdentifiersOf(const EntityDescription& entity,
                                                                   const FetchRequest& request) {
    assertThread();
    std::vector<PersistentIdentifier> ids;
    if (request.includePendingChanges && hasPending(entity.kind)) {
        // The records are dropped as soon as their identifiers are taken, so loading their
        // relationships would be wasted reading.
        FetchRequest plain = request;
        plain.relationshipKeyPathsForPrefetching.clear();
        for (const auto& model : fetchModels(entity, plain))
            ids.push_back(model->persistentModelID());
        return ids;
    }
    const Predicate::Sql where = request.predicate.toSql(entity, QStringLiteral("t"));
    QString sql = QStringLiteral("SELECT t.pk FROM %1 t").arg(entity.tableName());
    if (!request.predicate.isAlwaysTrue())
        sql += QStringLiteral(" WHERE ") + where.text;
    sql += orderBy(entity, request.sortBy, QStringLiteral("t"));
    QVariantList parameters = where.parameters;
    if (request.fetchLimit || request.fetchOffset > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        parameters << qint64(request.fetchLimit.value_or(-1)) << qint64(std::max(0, request.fetchOffset));
    }
    auto stmt = m_db->prepare(sql, cacheable(where));
    stmt->bindAll(parameters);
    while (stmt->step())
        ids.push_back({entity.kind, stmt->columnInt(0)});
    stmt->reset();
    return ids;
}

// To-many lists are read with one statement for all owners together instead of one for each. A
// name that is neither a to-many nor a to-one relationship of the entity throws.
void ModelContext::prefetch(const EntityDescription& entity,
                            const std::vector<std::shared_ptr<PersistentModel>>& models,
                            const QStringList& relationships) {
    for (const QString& name : relationships) {
        const int toMany = entity.toManyIndex(name);
        if (toMany >= 0) {
            const ToManyInfo& rel = entity.toMany[static_cast<size_t>(toMany)];
            if (rel.target == EntityKind::JournalEntry && rel.viaLinkTable)
                continue; // a tag's entries are read on demand, never kept
            if (hasPending(rel.target))
                continue; // loading on first use merges the pending records correctly
            std::vector<qint64> owners;
            QHash<qint64, std::vector<std::shared_ptr<PersistentModel>>> groups;
            for (const auto& model : models) {
                // A loaded list may hold unsaved edits and is not read again. An inserted owner
                // has no stored children yet, so its list is left for loadRelated to build.
                if (!model->isRelatedLoaded(toMany) && model->m_state != PersistentModel::State::Inserted) {
                    owners.push_back(model->m_rowid);
                    // Naming the key creates an empty group, so an owner without any children
                    // still gets a list, an empty one, and need not be asked about again.
                    groups[model->m_rowid];
                }
            }
            if (owners.empty())
                continue;
            const EntityDescription& target = EntityDescription::of(rel.target);
            QString sql;
            if (rel.viaLinkTable) {
                // Column 0 tells which owner a row belongs to, and the record starts at column 1.
                // The order by the link's own row is the one loadRelated uses, so a list looks the
                // same whichever of the two filled it.
                sql = QStringLiteral("SELECT l.%1, %2 FROM %3 l JOIN %4 t ON t.pk = l.%5 "
                                     "WHERE l.%1 IN (SELECT value FROM json_each(?)) ORDER BY l.rowid")
                          .arg(QLatin1String(rel.ownerColumn), target.selectColumns(QStringLiteral("t")),
                               QLatin1String(entryTagLinkTable), target.tableName(),
                               QLatin1String(rel.targetColumn));
            } else {
                sql =
                    QStringLiteral("SELECT t.%1, %2 FROM %3 t WHERE t.%1 IN (SELECT value FROM json_each(?)) "
                                   "ORDER BY t.pk")
                        .arg(QLatin1String(rel.ownerColumn), target.selectColumns(QStringLiteral("t")),
                             target.tableName());
            }
            auto stmt = m_db->prepare(sql);
            // All owners travel as one JSON array in a single parameter, so the text of the
            // statement is the same for 2 owners and for 2000.
            stmt->bind(1, ColumnCodec::rowList(owners));
            while (stmt->step())
                groups[stmt->columnInt(0)].push_back(materialize(target, *stmt, 1));
            stmt->reset();
            for (const auto& model : models) {
                auto it = groups.find(model->m_rowid);
                if (it != groups.end() && !model->isRelatedLoaded(toMany))
                    model->setRelatedModels(toMany, std::move(it.value()));
            }
            continue;
        }
        const int field = entity.fieldIndex(name);
        if (field < 0 || entity.fields[static_cast<size_t>(field)].type != FieldType::ToOne)
            throw std::invalid_argument(QStringLiteral("%1 has no relationship %2")
                                            .arg(QLatin1String(entity.table), name)
                                            .toStdString());
        const EntityDescription& target =
            EntityDescription::of(entity.fields[static_cast<size_t>(field)].target);
        QSet<qint64> seen;
        std::vector<qint64> wanted;
        // Collects each target row once and leaves out those already in memory. Targets 7, 7, 0
        // and 9, with 9 registered, leave only 7 to read; a row of 0 or less means the record
        // points at nothing.
        for (const auto& model : models) {
            const qint64 row = ColumnCodec::rowFromVariant(model->fieldValue(field));
            if (row > 0 && !seen.contains(row)) {
                seen.insert(row);
                if (!registered(target.kind, row))
                    wanted.push_back(row);
            }
        }
        if (!wanted.empty()) {
            auto stmt = m_db->prepare(
                QStringLiteral("SELECT %1 FROM %2 t WHERE t.pk IN (SELECT value FROM json_each(?))")
                    .arg(target.selectColumns(QStringLiteral("t")), target.tableName()));
            stmt->bind(1, ColumnCodec::rowList(wanted));
            std::vector<std::shared_ptr<PersistentModel>> keep;
            while (stmt->step())
                keep.push_back(materialize(target, *stmt, 0));
            stmt->reset();
        }
        // Hand each record its target while the targets are alive.
        for (const auto& model : models) {
            const qint64 row = ColumnCodec::rowFromVariant(model->fieldValue(field));
            if (auto found = registered(target.kind, row))
                model->setToOneTarget(field, found);
        }
    }
}

// Builds one to-many list on first use from the stored rows and then the pending records, and
// hands the finished list to the owner. Later inserts append to the list only when it is loaded.
void ModelContext::loadRelated(PersistentModel* owner, int toManyIndex) {
    assertThread();
    const ToManyInfo& rel = owner->entity().toMany[static_cast<size_t>(toManyIndex)];
    const EntityDescription& target = EntityDescription::of(rel.target);
    std::vector<std::shared_ptr<PersistentModel>> items;
    // No stored row can point at an owner that was never saved, so its list comes from the pending
    // records alone.
    if (owner->m_state != PersistentModel::State::Inserted) {
        QString sql;
        if (rel.viaLinkTable) {
            sql =
                QStringLiteral("SELECT %1 FROM %2 l JOIN %3 t ON t.pk = l.%4 WHERE l.%5 = ? ORDER BY l.rowid")
                    .arg(target.selectColumns(QStringLiteral("t")), QLatin1String(entryTagLinkTable),
                         target.tableName(), QLatin1String(rel.targetColumn), QLatin1String(rel.ownerColumn));
        } else {
            sql = QStringLiteral("SELECT %1 FROM %2 t WHERE t.%3 = ? ORDER BY t.pk")
                      .arg(target.selectColumns(QStringLiteral("t")), target.tableName(),
                           QLatin1String(rel.ownerColumn));
        }
        auto stmt = m_db->prepare(sql);
        stmt->bind(1, owner->m_rowid);
        while (stmt->step())
            items.push_back(materialize(target, *stmt, 0));
        stmt->reset();
    }
    // Merge what is pending: deleted records leave, records moved here or away by unsaved
    // edits follow their in-memory owner.
    const int ownerField = rel.viaLinkTable ? -1 : target.fieldIndex(QString::fromLatin1(rel.ownerColumn));
    std::vector<std::shared_ptr<PersistentModel>> merged;
    QSet<const PersistentModel*> present;
    for (auto& item : items) {
        if (item->isDeleted())
            continue;
        // Take a record stored under owner 4 and moved in memory to 6. The store still lists it
        // under 4, so it is dropped from that list here, and the loop below adds it to the list of
        // 6, for which SQL did not find it.
        if (ownerField >= 0 && item->m_state == PersistentModel::State::Changed &&
            ColumnCodec::rowFromVariant(item->fieldValue(ownerField)) != owner->m_rowid)
            continue;
        present.insert(item.get());
        merged.push_back(std::move(item));
    }
    // Link-table relationships have no owner field on the target, so pending records cannot be
    // matched this way; for them only deleted targets are taken out.
    if (ownerField >= 0) {
        for (auto& pending : pendingModels(rel.target)) {
            if (!present.contains(pending.get()) &&
                ColumnCodec::rowFromVariant(pending->fieldValue(ownerField)) == owner->m_rowid)
                merged.push_back(pending);
        }
    }
    owner->setRelatedModels(toManyIndex, std::move(merged));
}

// Works the list out anew on each call and keeps it nowhere. Stored links come first in link
// order, followed by entries that gained the tag in memory only.
std::vector<std::shared_ptr<PersistentModel>> ModelContext::tagEntries(PersistentModel* tag) {
    assertThread();
    const EntityDescription& entries = JournalEntry::entityDescription();
    std::vector<std::shared_ptr<PersistentModel>> result;
    QSet<const PersistentModel*> present;
    if (tag->m_state != PersistentModel::State::Inserted) {
        auto stmt = m_db->prepare(
            QStringLiteral("SELECT %1 FROM %2 l JOIN JournalEntry t ON t.pk = l.entry "
                           "WHERE l.tag = ? ORDER BY l.rowid")
                .arg(entries.selectColumns(QStringLiteral("t")), QLatin1String(entryTagLinkTable)));
        stmt->bind(1, tag->m_rowid);
        while (stmt->step()) {
            auto entry = materialize(entries, *stmt, 0);
            if (entry->isDeleted())
                continue;
            // An entry whose tags are being edited answers from memory.
            auto* typed = static_cast<JournalEntry*>(entry.get());
            // While m_linksDirty is set, the stored links of the entry are out of date and its own
            // tag list decides. An entry edited in other ways still has true links in the store.
            if (typed->m_linksDirty && !typed->m_tags.containsItem(tag))
                continue;
            present.insert(entry.get());
            result.push_back(std::move(entry));
        }
        stmt->reset();
    }
    // Entries without dirty links need no look here: had they the tag, their stored link would
    // have brought them in above.
    for (auto& pending : pendingModels(EntityKind::JournalEntry)) {
        auto* typed = static_cast<JournalEntry*>(pending.get());
        if (typed->m_linksDirty && !present.contains(typed) && typed->m_tags.containsItem(tag))
            result.push_back(pending);
    }
    return result;
}

// Brings a new record into the context along with the new records it points at. Null and a record
// already in this context are ignored; one from another context throws.
void ModelContext::insert(const std::shared_ptr<PersistentModel>& model) {
    assertThread();
    if (!model || model->m_context == this)
        return;
    if (model->m_context)
        throw std::logic_error("A record can belong to one model context only");
    // Set before the related records are adopted below. An insert that comes back round to this
    // record through them then stops at the first check instead of running on without end.
    model->m_context = this;
    // The row is given at once and not at the save, so the record has its final identifier and
    // others can point at it while it is still pending.
    model->m_rowid = m_container->allocateRowid(model->entityKind());
    model->m_state = PersistentModel::State::Inserted;
    model->m_pendingSequence = ++m_pendingSequence;
    m_stepped->noteOwner(model.get(), true);
    registerModel(model);
    m_inserted.append(model);
    ++m_pendingCount[static_cast<int>(model->entityKind())];

    // Now that the record has a row, put it into the lists of the records it points at, and
    // bring the new records it points at into the context too.
    switch (model->entityKind()) {
    case EntityKind::Journal: {
        auto* journal = static_cast<Journal*>(model.get());
        for (const auto& entry : journal->m_entries.items)
            journal->adopt(entry.get());
        break;
    }
    case EntityKind::JournalEntry: {
        auto* entry = static_cast<JournalEntry*>(model.get());
        // Tags given before the insert have no link rows yet; the mark makes writeTagLinks write
        // them at the save.
        if (entry->m_tags.loaded && !entry->m_tags.items.empty())
            entry->m_linksDirty = true;
        if (auto journal = entry->m_journal.object) {
            entry->adopt(journal.get());
            // A list that is not loaded is left alone: loadRelated finds the pending entry when
            // the list is first used. The second test keeps an entry that the journal already
            // lists from showing twice.
            if (journal->m_entries.loaded && !journal->m_entries.containsItem(entry)) {
                journal->m_entries.append(std::static_pointer_cast<JournalEntry>(model));
                emit journal->entriesChanged();
            }
        }
        for (const auto& attachment : entry->m_attachments.items)
            entry->adopt(attachment.get());
        for (const auto& tag : entry->m_tags.items)
            entry->adopt(tag.get());
        break;
    }
    case EntityKind::Attachment: {
        auto* attachment = static_cast<Attachment*>(model.get());
        if (auto owner = attachment->m_entry.object) {
            attachment->adopt(owner.get());
            // The same rule as for a journal's entries: append only to a loaded list, and only
            // once.
            if (owner->m_attachments.loaded && !owner->m_attachments.containsItem(attachment)) {
                owner->m_attachments.append(std::static_pointer_cast<Attachment>(model));
                emit owner->attachmentsChanged();
            }
        }
        break;
    }
    case EntityKind::Tag:
        emit tagListChanged();
        break;
    }
}

// Puts a clean record on the changed list at its first edit. Further edits find it pending already
// and only notify the stepped save and the marks.
void ModelContext::markChanged(PersistentModel* model) {
    if (model->m_state != PersistentModel::State::Clean) {
        m_stepped->noteOwner(model, false);
        recordForMarks(model);
        return;
    }
    m_stepped->noteOwner(model, true);
    const int count = static_cast<int>(model->entity().fields.size());
    // Holds the field values as they stand at this call, in the order of entity.fields. It is
    // taken once for a run of edits and lasts until the record is stored, so a second edit does
    // not overwrite the first values.
    model->m_snapshot = std::make_unique<QVariantList>();
    model->m_snapshot->reserve(count);
    for (int i = 0; i < count; ++i)
        model->m_snapshot->append(model->fieldValue(i));
    model->m_state = PersistentModel::State::Changed;
    model->m_pendingSequence = ++m_pendingSequence;
    // The list holds the record strongly, so an edit is not lost when the caller lets go of the
    // record before the save. shared_from_this requires that a shared_ptr already owns it.
    m_changed.append(model->shared_from_this());
    ++m_pendingCount[static_cast<int>(model->entityKind())];
}

// Null, a record of another context and one already removed are ignored, so calling it twice does
// no harm.
void ModelContext::remove(const std::shared_ptr<PersistentModel>& model) {
    assertThread();
    if (!model || model->m_context != this || model->isDeleted())
        return;
    deleteRecursively(model);
}

// Goes down to the children first and then takes out the record itself. A record never saved
// leaves at once; a stored one moves to the deleted list and keeps its row until the save.
void ModelContext::deleteRecursively(const std::shared_ptr<PersistentModel>& model) {
    if (model->isDeleted())
        return;
    switch (model->entityKind()) {
    case EntityKind::Journal: {
        auto* journal = static_cast<Journal*>(model.get());
        // The entries' media records in one read, not one per entry (a list loaded earlier
        // included: the delete of an edited journal finds its entries loaded).
        journal->entries();
        prefetch(JournalEntry::entityDescription(),
                 {journal->m_entries.items.begin(), journal->m_entries.items.end()},
                 {QStringLiteral("attachments")});
        // A copy is walked because unlinking each entry may edit the journal's own list during the
        // loop.
        const auto entries = journal->m_entries.items;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            deleteRecursively(*it);
        break;
    }
    case EntityKind::JournalEntry: {
        const auto attachments = static_cast<JournalEntry*>(model.get())->attachments();
        for (const auto& attachment : attachments)
            deleteRecursively(attachment);
        break;
    }
    case EntityKind::Tag:
        // Entries in memory drop the tag from their lists; the store drops the links on save.
        // (All held meanwhile: one let go by a listener would leave the identity map mid-loop.)
        for (const auto& registered : liveRegisteredModels(EntityKind::JournalEntry)) {
            auto* entry = static_cast<JournalEntry*>(registered.get());
            if (!entry->m_tags.loaded || !entry->m_tags.containsItem(model.get()))
                continue;
            // Recorded before the tag is taken out, while the entry still has the list it had.
            recordForMarks(entry);
            entry->m_tags.removeItem(model.get());
            emit entry->tagsChanged();
        }
        break;
    case EntityKind::Attachment:
        break;
    }
    model->unlinkFromRelated();

    const int kind = static_cast<int>(model->entityKind());
    const bool isTag = model->entityKind() == EntityKind::Tag;
    if (model->m_state == PersistentModel::State::Inserted) {
        // Never stored: it simply leaves. A mark older than the insert brings it back.
        recordForMarks(model.get());
        // The sequence numbers tell which marks still need the record: an insert numbered 5 is
        // kept by a mark at 8 and not by one at 3.
        for (MarkState* mark : m_marks) {
            if (model->m_pendingSequence < mark->sequence)
                mark->droppedInserts.push_back(model);
        }
        m_inserted.remove(model.get());
        --m_pendingCount[kind];
        // With no row in the store there is nothing to delete later, so the record leaves the
        // identity map and the context right here and does not appear in the next save's changes.
        unregisterModel(model.get());
        model->m_state = PersistentModel::State::Deleted;
        model->m_context = nullptr;
        if (isTag)
            emit tagListChanged();
        return;
    }
    // A changed record was counted when it was edited and only moves from one list to the other,
    // so the count stays. A clean one becomes pending now and raises it.
    if (model->m_state == PersistentModel::State::Changed)
        m_changed.remove(model.get());
    else
        ++m_pendingCount[kind];
    // Reads the state before it is overwritten below; moved further down, it would see Deleted for
    // every record.
    m_stepped->noteOwner(model.get(), model->m_state == PersistentModel::State::Clean);
    m_stepped->noteDeletion(model.get());
    model->m_stateBeforeDelete = model->m_state;
    // The record stays in the identity map until the save. A fetch that meets its row then gets
    // this object and sees that it is deleted, instead of building a fresh one from the row.
    model->m_state = PersistentModel::State::Deleted;
    m_deleted.append(model);
    if (isTag)
        emit tagListChanged();
}

// Rows that name the record by its key go before its own row, so no link and no mark is left
// pointing at a row that is gone.
void ModelContext::writeDeletion(const PersistentModel& model) {
    if (model.entityKind() == EntityKind::Tag) {
        auto links = m_db->prepare(QStringLiteral("DELETE FROM JournalEntry_tags WHERE tag = ?"));
        links->bind(1, model.m_rowid);
        links->run();
    } else if (model.entityKind() == EntityKind::JournalEntry) {
        auto links = m_db->prepare(QStringLiteral("DELETE FROM JournalEntry_tags WHERE entry = ?"));
        links->bind(1, model.m_rowid);
        links->run();
        auto mark = m_db->prepare(QStringLiteral("DELETE FROM UnsentWriting WHERE entry = ?"));
        mark->bind(1, model.m_rowid);
        mark->run();
    }
    auto stmt = m_db->prepare(QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(model.entity().tableName()));
    stmt->bind(1, model.m_rowid);
    stmt->run();
}

// Binds the key at 1 and the fields from 2 on, as insertSql lays them out. Tag links are left out
// on purpose: the tag may be a new record whose own row is not written yet.
void ModelContext::writeInsertion(const PersistentModel& model) {
    auto stmt = m_db->prepare(insertSql(model.entity()));
    stmt->bind(1, model.m_rowid);
    model.bindColumns(*stmt, 2);
    stmt->run();
    writeWritingMark(model);
}

void ModelContext::writeUpdate(const PersistentModel& model) {
    const int count = static_cast<int>(model.entity().fields.size());
    auto stmt = m_db->prepare(updateSql(model.entity()));
    model.bindColumns(*stmt, 1);
    // With 5 fields, bindColumns fills 1 to 5 and the key goes to 6, the mark behind WHERE.
    stmt->bind(count + 1, model.m_rowid);
    stmt->run();
    writeWritingMark(model);
}

// Stores the mark of an entry the user wrote in; other kinds and entries without a new mark write
// nothing.
void ModelContext::writeWritingMark(const PersistentModel& model) {
    if (model.entityKind() != EntityKind::JournalEntry)
        return;
    const auto& entry = static_cast<const JournalEntry&>(model);
    if (!entry.m_writingMark)
        return;
    // In the same transaction as the writing it marks: the two reach the disk together or not at
    // all. A stored mark keeps the words it was first given before: those the peer last received.
    auto stmt =
        m_db->prepare(QStringLiteral("INSERT INTO UnsentWriting (entry, mark, before) VALUES (?, ?, ?) "
                                     "ON CONFLICT (entry) DO UPDATE SET mark = excluded.mark"));
    // With mark 12 and earlier words A stored, a save with mark 15 and words B leaves 15 with A:
    // the update sets only the mark.
    stmt->bind(1, entry.m_rowid);
    stmt->bind(2, *entry.m_writingMark);
    stmt->bindVariant(3, entry.m_writingBefore.isEmpty() ? QVariant() : QVariant(entry.m_writingBefore));
    stmt->run();
    // Remembers which value went into the row, so settleWritingMark can tell it from one given
    // later.
    entry.m_writingMarkWritten = entry.m_writingMark;
}

// Runs once the write is final. If 12 was written and the entry still has 12, the mark is done
// with; if it has moved on to 13, the 13 stays for the next save. The note of what was written is
// cleared in both cases.
void ModelContext::settleWritingMark(PersistentModel& model) {
    if (model.entityKind() != EntityKind::JournalEntry)
        return;
    auto& entry = static_cast<JournalEntry&>(model);
    // A mark given after the write that stored one waits for the next save.
    if (entry.m_writingMark && entry.m_writingMark == entry.m_writingMarkWritten)
        entry.m_writingMark.reset();
    entry.m_writingMarkWritten.reset();
}

// Writes the tag list of an entry as a whole and not as differences. Links are added in list
// order, and reads sort by the link's row, so the list comes back in the order it had.
void ModelContext::writeTagLinks(const PersistentModel& model) {
    if (model.entityKind() != EntityKind::JournalEntry || !model.m_linksDirty)
        return;
    const auto& entry = static_cast<const JournalEntry&>(model);
    // An inserted entry has no links in the store, so there is nothing to clear.
    if (model.m_state != PersistentModel::State::Inserted) {
        auto clear = m_db->prepare(QStringLiteral("DELETE FROM JournalEntry_tags WHERE entry = ?"));
        clear->bind(1, entry.m_rowid);
        clear->run();
    }
    for (const auto& tag : entry.m_tags.items) {
        // A tag that is deleted or outside this context has no row here that a link could name.
        if (tag->isDeleted() || tag->m_context != this)
            continue;
        auto link = m_db->prepare(
            QStringLiteral("INSERT OR IGNORE INTO JournalEntry_tags (entry, tag) VALUES (?, ?)"));
        link->bind(1, entry.m_rowid);
        link->bind(2, tag->m_rowid);
        link->run();
    }
}

// Writes everything pending in one transaction. With nothing pending it returns without a signal,
// and while the writes are held elsewhere it only arranges to be called again, so the changes may
// still be pending when it returns.
void ModelContext::save() {
    assertThread();
    if (!hasChanges())
        return;
    if (m_container->areWritesHeldFrom(*this)) {
        // Another context of this thread writes a transaction over several turns (a sync merge):
        // its lock is ended only by this thread, so the work waits, pending, and is written once
        // the hold is released.
        if (!m_waitsForWriteHold) {
            // One waiting save is enough: when it runs it writes all that is pending by then, so
            // further calls during the hold add nothing to the queue.
            m_waitsForWriteHold = true;
            // The context may be destroyed before the hold ends; the QPointer is then null and the
            // queued work does nothing.
            m_container->afterWriteHold([self = QPointer<ModelContext>(this)] {
                if (self)
                    self->saveAfterWriteHold();
            });
        }
        return;
    }
    // Sent before the lists are read, so what a listener changes in answer is part of this save.
    emit aboutToSave();
    if (m_stepped->isRunning()) {
        m_stepped->saveOthers();
        return;
    }
    {
        // A throw before the commit leaves the lists, states and counts as they were, so the work
        // stays pending and a later save can try it again.
        SqliteTransaction transaction(*m_db);

        auto deleted = m_deleted.items();
        std::stable_sort(deleted.begin(), deleted.end(), [](const auto& a, const auto& b) {
            return deleteOrder(a->entityKind()) < deleteOrder(b->entityKind());
        });
        for (const auto& model : deleted)
            writeDeletion(*model);
        m_inserted.forEach([&](const std::shared_ptr<PersistentModel>& model) { writeInsertion(*model); });
        m_changed.forEach([&](const std::shared_ptr<PersistentModel>& model) { writeUpdate(*model); });
        // Links come last because they name both an entry and a tag, and either of them may be a
        // row inserted just above.
        for (const auto* list : {&m_inserted, &m_changed})
            list->forEach([&](const std::shared_ptr<PersistentModel>& model) { writeTagLinks(*model); });
        transaction.commit();
    }

    // The lists are emptied first and let go of last: a record only they hold may go away.
    const auto inserted = m_inserted.take();
    const auto changed = m_changed.take();
    const auto deleted = m_deleted.take();
    bool tagsTouched = false;
    for (const auto* list : {&inserted, &changed, &deleted}) {
        for (const auto& model : *list)
            tagsTouched = tagsTouched || model->entityKind() == EntityKind::Tag;
    }
    // Memory is brought up to date only after the commit, so no record is called clean before its
    // row is on disk.
    const ModelChanges changes = finishStored(inserted, changed, deleted);
    // Counts and marks are cleared before the signals, so a listener that reads or edits in answer
    // finds a context with nothing pending and starts from there.
    std::fill(std::begin(m_pendingCount), std::end(m_pendingCount), 0);
    resetMarks();
    emit didSave(changes);
    if (tagsTouched)
        emit tagListChanged();
}

// Called by the container when the hold is released. The flag is cleared first, so that a save
// which meets a new hold can queue itself again.
void ModelContext::saveAfterWriteHold() {
    m_waitsForWriteHold = false;
    // This can run inside the destructor of a write hold, where an exception that got out would
    // end the process, so a store error is caught here and reported by signal.
    try {
        save();
    } catch (const StoreError& error) {
        // It stays pending, for the next save to try again; whoever kept its words says so.
        printConsoleLine(QStringLiteral("Saving the changes made during a sync failed: ") +
                         error.description());
        emit waitedSaveFailed(error.reasonForUser());
    }
}

// Brings records in line with rows just written and reports them by identifier. Inserted records
// need no snapshot cleared, since markChanged takes one only from a clean record.
ModelChanges ModelContext::finishStored(const std::vector<std::shared_ptr<PersistentModel>>& inserted,
                                        const std::vector<std::shared_ptr<PersistentModel>>& changed,
                                        const std::vector<std::shared_ptr<PersistentModel>>& deleted) {
    ModelChanges changes;
    for (const auto& model : inserted) {
        model->m_state = PersistentModel::State::Clean;
        model->m_linksDirty = false;
        model->m_steppedOwners = 0;
        settleWritingMark(*model);
        changes.inserted.push_back(model->persistentModelID());
    }
    for (const auto& model : changed) {
        model->m_state = PersistentModel::State::Clean;
        model->m_linksDirty = false;
        model->m_snapshot.reset();
        model->m_steppedOwners = 0;
        settleWritingMark(*model);
        changes.updated.push_back(model->persistentModelID());
    }
    // A deleted record leaves the identity map only now that its row is gone. It keeps the state
    // Deleted and belongs to no context, so whoever still holds it has a detached value.
    for (const auto& model : deleted) {
        changes.deleted.push_back(model->persistentModelID());
        unregisterModel(model.get());
        model->m_snapshot.reset();
        model->m_linksDirty = false;
        model->m_steppedOwners = 0;
        model->m_context = nullptr;
    }
    return changes;
}

// Starts a save spread over several calls, whose state lives in m_stepped between them. Listeners
// hear aboutToSave here and again at the commit, but not at each step. While it runs, save() hands
// its work to saveOthers.
void ModelContext::beginSteppedSave(LogSync sync) {
    assertThread();
    emit aboutToSave();
    m_stepped->begin(sync);
}

bool ModelContext::saveStep(std::chrono::milliseconds budget) {
    assertThread();
    return m_stepped->step(budget);
}

void ModelContext::commitSteppedSave() {
    assertThread();
    emit aboutToSave();
    m_stepped->commit();
}

void ModelContext::abandonSteppedSave() {
    assertThread();
    m_stepped->abandon();
}

void ModelContext::discardSteppedSave() {
    assertThread();
    m_stepped->discard();
}

// Copies every value of every row before it returns, so a large result is better read with
// queryEach.
std::vector<QVariantList> ModelContext::query(const QString& sql, const QVariantList& parameters) {
    std::vector<QVariantList> rows;
    queryEach(sql, parameters, [&rows](const SqliteStatement& row) {
        QVariantList values;
        const int columns = row.columnCount();
        values.reserve(columns);
        for (int i = 0; i < columns; ++i)
            values.append(row.columnVariant(i));
        rows.push_back(std::move(values));
    });
    return rows;
}

// Runs against the stored rows, so pending changes do not show. `each` gets the statement itself
// standing on a row; it must take what it needs before it returns, because the next step moves the
// statement on.
void ModelContext::queryEach(const QString& sql, const QVariantList& parameters,
                             const std::function<void(const SqliteStatement& row)>& each) {
    assertThread();
    auto stmt = m_db->prepare(sql, parameters.size() <= 16);
    stmt->bindAll(parameters);
    // Reset on every way out, a throw from `each` or a read included.
    const auto reset = qScopeGuard([&stmt] { stmt->reset(); });
    while (stmt->step())
        each(*stmt);
}

// Gives the number of entries for each tag, unsaved links included. With 5 stored links to tag 3,
// deleting one of those entries and adding tag 7 to another gives 5 - 2 + 1 = 4 for tag 3, and one
// more for tag 7.
QHash<qint64, int> ModelContext::tagEntryCounts() {
    assertThread();
    QHash<qint64, int> counts;
    auto grouped = m_db->prepare(
        QStringLiteral("SELECT tag, count(*) FROM %1 GROUP BY tag").arg(QLatin1String(entryTagLinkTable)));
    while (grouped->step())
        counts.insert(grouped->columnInt(0), static_cast<int>(grouped->columnInt(1)));
    grouped->reset();

    // Entries whose stored links no longer tell the truth: their stored links go out, their
    // tags in memory come in.
    std::vector<qint64> storedRows;
    std::vector<const JournalEntry*> linked;
    for (const auto* list : {&m_inserted, &m_changed, &m_deleted}) {
        list->forEach([&](const std::shared_ptr<PersistentModel>& model) {
            if (model->entityKind() != EntityKind::JournalEntry)
                return;
            const bool deleted = model->isDeleted();
            // Other edits leave the tag list as stored, so the grouped count is already right for
            // such an entry.
            if (!deleted && !model->m_linksDirty)
                return;
            // An inserted entry had no part in the stored count, so there is nothing of it to take
            // off.
            if (model->m_state != PersistentModel::State::Inserted)
                storedRows.push_back(model->m_rowid);
            if (!deleted)
                linked.push_back(static_cast<const JournalEntry*>(model.get()));
        });
    }
    if (!storedRows.empty()) {
        auto stored = m_db->prepare(QStringLiteral("SELECT tag, count(*) FROM %1 WHERE entry IN "
                                                   "(SELECT value FROM json_each(?)) GROUP BY tag")
                                        .arg(QLatin1String(entryTagLinkTable)),
                                    false);
        stored->bind(1, ColumnCodec::rowList(storedRows));
        // Takes off all stored links of these entries, also those that are still in their lists;
        // the loop below adds the latter back.
        while (stored->step())
            counts[stored->columnInt(0)] -= static_cast<int>(stored->columnInt(1));
        stored->reset();
    }
    for (const JournalEntry* entry : linked) {
        for (const auto& tag : entry->m_tags.items) {
            if (!tag->isDeleted() && tag->m_context == this)
                ++counts[tag->m_rowid];
        }
    }
    // A tag whose count has fallen to zero is left out, the same as one that never had a link, so
    // a missing key means no entries.
    for (auto it = counts.begin(); it != counts.end();)
        it = it.value() > 0 ? std::next(it) : counts.erase(it);
    return counts;
}
