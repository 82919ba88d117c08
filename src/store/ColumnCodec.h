#pragma once

// How field values are kept in the store's columns: UUIDs as upper-case text, dates as whole
// milliseconds since 1970 UTC, booleans as 0/1, optional values as NULL when absent.

#include "store/SqliteDatabase.h"
#include "store/StoreError.h"

#include <QDateTime>

#include <QUuid>

#include <optional>
#include <vector>

namespace ColumnCodec {

inline QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Rows as a JSON array, one parameter for "IN (SELECT value FROM json_each(?))": a statement
// whose text does not change with the number of rows.
inline QString rowList(const std::vector<qint64>& rows) {
    QString json = QStringLiteral("[");
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i)
            json += QLatin1Char(',');
        json += QString::number(rows[i]);
    }
    return json + QLatin1Char(']');
}

inline QDateTime dateFromMilliseconds(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

inline void bindUuid(SqliteStatement& s, int i, const QUuid& v) {
    s.bind(i, uuidText(v));
}
inline void bindText(SqliteStatement& s, int i, const QString& v) {
    // Required text is never NULL, even when empty.
    s.bind(i, v.isNull() ? QString(QLatin1String("")) : v);
}
// A date that is no moment (a local time the clocks skip, made without care) is refused: it
// would otherwise be stored as some number and read back as another day, or as 1970.
inline void requireValidDate(const QDateTime& v, const char* field) {
    if (!v.isValid())
        throw StoreError(StoreError::Kind::Constraint,
                         QStringLiteral("The %1 to be saved is not a valid date").arg(QLatin1String(field)));
}
inline void bindDate(SqliteStatement& s, int i, const QDateTime& v, const char* field) {
    requireValidDate(v, field);
    s.bind(i, v.toMSecsSinceEpoch());
}
inline void bindOptional(SqliteStatement& s, int i, const std::optional<QString>& v) {
    if (v)
        bindText(s, i, *v);
    else
        s.bindNull(i);
}
inline void bindOptionalDate(SqliteStatement& s, int i, const std::optional<QDateTime>& v,
                             const char* field) {
    if (v)
        bindDate(s, i, *v, field);
    else
        s.bindNull(i);
}
inline void bindOptional(SqliteStatement& s, int i, const std::optional<double>& v) {
    if (v)
        s.bind(i, *v);
    else
        s.bindNull(i);
}
inline void bindRow(SqliteStatement& s, int i, qint64 rowid) {
    if (rowid > 0)
        s.bind(i, rowid);
    else
        s.bindNull(i);
}

inline QUuid readUuid(const SqliteStatement& s, int c) {
    return QUuid::fromString(s.columnText(c));
}
inline QString readText(const SqliteStatement& s, int c) {
    QString text = s.columnText(c);
    return text.isNull() ? QString(QLatin1String("")) : text;
}
inline QDateTime readDate(const SqliteStatement& s, int c) {
    return dateFromMilliseconds(s.columnInt(c));
}
inline std::optional<QString> readOptionalText(const SqliteStatement& s, int c) {
    if (s.isNull(c))
        return std::nullopt;
    return readText(s, c);
}
inline std::optional<QDateTime> readOptionalDate(const SqliteStatement& s, int c) {
    if (s.isNull(c))
        return std::nullopt;
    return readDate(s, c);
}
inline std::optional<double> readOptionalDouble(const SqliteStatement& s, int c) {
    if (s.isNull(c))
        return std::nullopt;
    return s.columnDouble(c);
}
inline qint64 readRow(const SqliteStatement& s, int c) {
    return s.isNull(c) ? 0 : s.columnInt(c);
}

// Variant forms used by predicates, sorting and rollback.
inline QVariant rowVariant(qint64 rowid) {
    return rowid > 0 ? QVariant(rowid) : QVariant();
}
inline qint64 rowFromVariant(const QVariant& v) {
    return v.isNull() ? 0 : v.toLongLong();
}

} // namespace ColumnCodec
