#pragma once

#include "store/EntityDescription.h"
#include "store/PersistentIdentifier.h"

#include <QString>
#include <QVariant>

#include <memory>

class PersistentModel;

// A condition on the records of one class. It becomes bound SQL for the store (values are
// always parameters, never spliced into the text) and is evaluated in memory for records with
// unsaved changes, so a fetch sees pending inserts and edits the same way it sees stored rows.
//
// Fields are named as the model names them ("trashedDate", "journal"); an unknown name is a
// programming error and throws std::invalid_argument when the predicate is used.
// Values: QString, QUuid (or its text in either case), QDateTime, integers, double, bool;
// to-one fields take a PersistentIdentifier (QVariant::fromValue).
class Predicate {
public:
    Predicate(); // matches everything

    static Predicate equal(const QString& field, const QVariant& value); // null-safe: none == none
    static Predicate notEqual(const QString& field, const QVariant& value);
    static Predicate less(const QString& field, const QVariant& value);
    static Predicate lessOrEqual(const QString& field, const QVariant& value);
    static Predicate greater(const QString& field, const QVariant& value);
    static Predicate greaterOrEqual(const QString& field, const QVariant& value);
    static Predicate isNull(const QString& field);
    static Predicate isNotNull(const QString& field);
    static Predicate in(const QString& field, const QVariantList& values);
    // Text tests; case-insensitive ones fold case the Unicode way.
    static Predicate contains(const QString& field, const QString& text,
                              Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    static Predicate beginsWith(const QString& field, const QString& text,
                                Qt::CaseSensitivity cs = Qt::CaseSensitive);
    static Predicate endsWith(const QString& field, const QString& text,
                              Qt::CaseSensitivity cs = Qt::CaseSensitive);
    // To-many tests: the relationship is empty / not empty / holds a record matching `target`.
    static Predicate isEmpty(const QString& relationship);
    static Predicate isNotEmpty(const QString& relationship);
    static Predicate any(const QString& relationship, const Predicate& target);

    friend Predicate operator&&(const Predicate& a, const Predicate& b);
    friend Predicate operator||(const Predicate& a, const Predicate& b);
    friend Predicate operator!(const Predicate& a);

    bool isAlwaysTrue() const;

    struct Sql {
        QString text;
        QVariantList parameters;
    };
    // The condition on table alias `alias` of `entity`.
    Sql toSql(const EntityDescription& entity, const QString& alias) const;
    bool evaluate(PersistentModel& model) const;

    struct Node;

private:
    explicit Predicate(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}
    std::shared_ptr<const Node> m_node;
};

// Normalises a value for a field of the given type the way the store keeps it: UUIDs as
// upper-case text, dates as milliseconds since 1970 UTC, booleans as 0/1, to-one as the row.
QVariant storedValue(FieldType type, const QVariant& value);

// Text order for sorting: case-insensitive, digits compared as numbers, as people sort names.
int compareText(const QString& a, const QString& b);
