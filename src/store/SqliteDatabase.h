#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

class SqliteDatabase;

// One prepared statement. Parameters are 1-based, columns 0-based, as in SQLite.
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bindNull(int index);
    void bind(int index, qint64 value);
    void bind(int index, int value) { bind(index, static_cast<qint64>(value)); }
    void bind(int index, bool value) { bind(index, static_cast<qint64>(value ? 1 : 0)); }
    void bind(int index, double value);
    void bind(int index, const QString& value); // a null QString binds NULL
    void bindVariant(int index, const QVariant& value);
    void bindAll(const QVariantList& values);

    // Steps once: true when a row is ready, false when done. Throws StoreError on failure.
    bool step();
    // Steps to the end, for statements that return no rows.
    void run();
    void reset();

    bool isNull(int column) const;
    qint64 columnInt(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const; // NULL reads as a null QString
    // The column's UTF-8 bytes without a conversion, valid until the next step (bulk readers
    // parse ids from them without making a string each).
    QByteArrayView columnUtf8(int column) const;
    QVariant columnVariant(int column) const;
    int columnCount() const;
    bool isBusy() const;

private:
    SqliteDatabase& m_db;
    sqlite3_stmt* m_stmt;
};

// One SQLite connection, used on one thread. Statements are prepared once and cached by text.
class SqliteDatabase {
public:
    // Opens (creating when allowed) the file. Throws StoreError.
    SqliteDatabase(const QString& path, bool create);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // A statement, reset and with its parameters cleared. Statements are cached by text unless
    // `cache` is false (texts that vary, such as IN lists); a cached statement that is still being
    // stepped by an outer loop is not handed out twice: a fresh one is made instead.
    std::shared_ptr<SqliteStatement> prepare(const QString& sql, bool cache = true);
    // Runs one or more statements without parameters.
    void exec(const QString& sql);
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    sqlite3* handle() const { return m_db; }
    // Opened for reading only (the file or its folder cannot be written): every write fails.
    bool isReadOnly() const;
    QString path() const { return m_path; }

    // Throws the StoreError for the result code of the last call.
    [[noreturn]] void fail(int code, const QString& context) const;

private:
    sqlite3* m_db = nullptr;
    QString m_path;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_statements;
};

// A transaction that rolls back unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& db, bool immediate = true);
    ~SqliteTransaction();
    void commit();

private:
    SqliteDatabase& m_db;
    bool m_open = true;
};
