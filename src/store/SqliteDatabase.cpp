/*
 * Wraps one SQLite connection with its prepared statements and transactions, and turns SQLite's
 * result codes into StoreError. A caller takes a statement from prepare, binds values, steps while
 * reading columns, then resets it; scalar does all this for a single value. Cached statements are
 * shared by their text, so one left in mid-step makes prepare build another.
 */
#include "store/SqliteDatabase.h"

#include "store/StoreError.h"

#include <QDateTime>
#include <QUuid>

#include <sqlite3.h>

#include <cerrno>

namespace {

// What went wrong, from SQLite's result code and, for failures of the disk, the operating
// system's error: SQLite reports a full disk met while growing its shared-memory file as an
// I/O error, and a read-only mount as a failure to open.
// (The system's error is kept by SQLite from the last failed call, so it is read only for
// failures that come from the disk.)
StoreError::Kind kindFor(int code, int systemErrno = 0) {
    // An extended code has its primary code in the low byte: SQLITE_IOERR_WRITE is 778, or 3 * 256
    // + 10, and 10 is SQLITE_IOERR.
    const int primary = code & 0xff;
    if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM) {
        if (systemErrno == ENOSPC || systemErrno == EDQUOT)
            return StoreError::Kind::DiskFull;
        if (systemErrno == EROFS)
            return StoreError::Kind::ReadOnly;
    }
    switch (primary) {
    case SQLITE_FULL:
        return StoreError::Kind::DiskFull;
    case SQLITE_READONLY:
        return StoreError::Kind::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreError::Kind::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return StoreError::Kind::Unreadable;
    // Reached only when the system's error named neither a full disk nor a read-only file system.
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return StoreError::Kind::CannotCreate;
    case SQLITE_CONSTRAINT:
        return StoreError::Kind::Constraint;
    default:
        return StoreError::Kind::Io;
    }
}

} // namespace

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bindNull(int index) {
    sqlite3_bind_null(m_stmt, index);
}

void SqliteStatement::bind(int index, qint64 value) {
    sqlite3_bind_int64(m_stmt, index, value);
}

void SqliteStatement::bind(int index, double value) {
    sqlite3_bind_double(m_stmt, index, value);
}

void SqliteStatement::bind(int index, const QString& value) {
    if (value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    // The length is in bytes, two per UTF-16 unit: "abc" gives 6. SQLITE_TRANSIENT makes SQLite
    // copy the text, which may be gone before the step.
    sqlite3_bind_text16(m_stmt, index, value.utf16(), static_cast<int>(value.size() * 2), SQLITE_TRANSIENT);
}

void SqliteStatement::bindVariant(int index, const QVariant& value) {
    // In Qt 6 a variant holding a null QString is not null itself; it reaches the default case,
    // where bind makes it NULL.
    if (!value.isValid() || value.isNull()) {
        bindNull(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        bind(index, value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
        bind(index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        bind(index, value.toDouble());
        break;
    case QMetaType::QDateTime:
        bind(index, value.toDateTime().toMSecsSinceEpoch());
        break;
    case QMetaType::QUuid:
        // One fixed spelling, because SQLite by default compares text byte by byte and would take
        // another case for another id.
        bind(index, value.toUuid().toString(QUuid::WithoutBraces).toUpper());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(m_stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        bind(index, value.toString());
        break;
    }
}

// Parameters beyond the end of the list stay as they were, which is NULL on a statement fresh from
// prepare.
void SqliteStatement::bindAll(const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i)
        bindVariant(i + 1, values.at(i));
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QString sql = QString::fromUtf8(sqlite3_sql(m_stmt));
    // Ends the failed run so that the statement can be used again. The reset reports the same
    // error once more, so fail still finds its message.
    sqlite3_reset(m_stmt);
    m_db.fail(rc, sql);
}

void SqliteStatement::run() {
    while (step()) {
    }
}

// sqlite3_reset leaves the bound values in place; without the second call a cached statement would
// carry them over to its next user.
void SqliteStatement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::columnInt(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::columnDouble(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

QString SqliteStatement::columnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return QString();
    // Asked after the text: sqlite3_column_text may convert the value, and the length must be that
    // of the UTF-8 form.
    const int bytes = sqlite3_column_bytes(m_stmt, column);
    // Keeps empty text apart from NULL, which gave a null QString above.
    if (bytes == 0)
        return QString(QLatin1String(""));
    return QString::fromUtf8(text, bytes);
}

// The view points into SQLite's own buffer, which a reset or the end of the statement also
// invalidates.
QByteArrayView SqliteStatement::columnUtf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}

// Goes by the type of the stored value, not the column's declared one. Dates and ids bound by
// bindVariant thus come back as a number and a string, for the caller to convert.
QVariant SqliteStatement::columnVariant(int column) const {
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(columnInt(column));
    case SQLITE_FLOAT:
        return QVariant(columnDouble(column));
    case SQLITE_TEXT:
        return QVariant(columnText(column));
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(m_stmt, column)));
    }
    default:
        return QVariant();
    }
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

// True from a step that gave a row until the statement is done or reset.
bool SqliteStatement::isBusy() const {
    return sqlite3_stmt_busy(m_stmt) != 0;
}

SqliteDatabase::SqliteDatabase(const QString& path, bool create) : m_path(path) {
    // SQLITE_OPEN_NOMUTEX drops SQLite's own lock on the connection, so two threads must not use
    // it at once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still leaves a handle, which carries the message; it is null only
        // when SQLite could not allocate one.
        const QString message =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        const int systemErrno = m_db ? sqlite3_system_errno(m_db) : 0;
        // The destructor does not run when the constructor throws, so the handle is closed here,
        // after its error has been read.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw StoreError(kindFor(rc, systemErrno), QStringLiteral("Cannot open %1: %2").arg(path, message));
    }
    sqlite3_extended_result_codes(m_db, 1);
}

SqliteDatabase::~SqliteDatabase() {
    // Lets go of the cached statements first. If a caller still holds one, sqlite3_close_v2 puts
    // off freeing the connection until that one is finalized.
    m_statements.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
}

// SQLite falls back to reading only when a file cannot be written, so a successful open does not
// prove that writes will work.
bool SqliteDatabase::isReadOnly() const {
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

std::shared_ptr<SqliteStatement> SqliteDatabase::prepare(const QString& sql, bool cache) {
    if (cache) {
        auto it = m_statements.find(sql);
        if (it != m_statements.end() && !it.value()->isBusy()) {
            it.value()->reset();
            return it.value();
        }
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), static_cast<int>(utf8.size()),
                                      cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, sql);
    auto statement = std::make_shared<SqliteStatement>(*this, stmt);
    // If the cached statement was busy, it keeps its place and the new one lives only as long as
    // its caller holds it.
    if (cache && !m_statements.contains(sql))
        m_statements.insert(sql, statement);
    return statement;
}

void SqliteDatabase::exec(const QString& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "");
        // SQLite allocated the message, so it is freed here, once copied and before the throw.
        sqlite3_free(error);
        throw StoreError(kindFor(rc, sqlite3_system_errno(m_db)),
                         QStringLiteral("%1 (%2)").arg(message, sql.left(120)));
    }
}

QVariant SqliteDatabase::scalar(const QString& sql, const QVariantList& params) {
    auto stmt = prepare(sql);
    stmt->bindAll(params);
    QVariant result;
    // A NULL in the column gives an invalid QVariant too, just as no row does.
    if (stmt->step())
        result = stmt->columnVariant(0);
    // A statement left on its row would keep its read open and count as busy in the cache.
    stmt->reset();
    return result;
}

void SqliteDatabase::fail(int code, const QString& context) const {
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
    // The statement goes in brackets after the message because StoreError::reasonForUser cuts the
    // text at the first " (".
    throw StoreError(kindFor(code, sqlite3_system_errno(m_db)),
                     QStringLiteral("%1 (%2)").arg(message, context.left(160)));
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db, bool immediate) : m_db(db) {
    // BEGIN IMMEDIATE takes the write lock at once, so a competing writer shows up here and not at
    // the first write; plain BEGIN waits for the first statement.
    m_db.exec(immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

SqliteTransaction::~SqliteTransaction() {
    if (m_open) {
        // An exception leaving a destructor would end the program.
        try {
            m_db.exec(QStringLiteral("ROLLBACK"));
        } catch (const StoreError&) {
            // Nothing more can be done; the connection rolls back on close anyway.
        }
    }
}

void SqliteTransaction::commit() {
    m_db.exec(QStringLiteral("COMMIT"));
    // Cleared only after COMMIT has succeeded: if it throws, the destructor still rolls back.
    m_open = false;
}
