/*
 * Builds search conditions as trees of immutable nodes and answers them in two ways: as SQL text
 * with positional parameters, or directly against a record in memory. The factories and operators
 * only note names and raw values, because no entity is known yet. toSql() then walks the tree with
 * an SqlBuilder, and evaluate() walks it with evaluateNode(); each looks names up in the entity at
 * hand and throws std::invalid_argument for one it lacks. Comparison values pass through
 * storedValue() in both walks, so that both compare the same representation.
 */
#include "store/Predicate.h"

#include "store/ColumnCodec.h"
#include "store/PersistentModel.h"

#include <QCollator>
#include <QUuid>

#include <stdexcept>

// One operation of a condition. Which members count depends on `op`: comparisons use `value`, In
// uses `values`, and text tests use `value` with `cs`. Nodes are not modified once a Predicate
// holds them, which lets several predicates share a subtree.
struct Predicate::Node {
    enum class Op {
        True,
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
        IsNull,
        IsNotNull,
        In,
        Contains,
        BeginsWith,
        EndsWith,
        IsEmpty,
        IsNotEmpty,
        Any,
        And,
        Or,
        Not
    };
    Op op = Op::True;
    // A column name, or the name of a to-many relationship for IsEmpty, IsNotEmpty and Any.
    QString field;
    QVariant value;
    QVariantList values;
    Qt::CaseSensitivity cs = Qt::CaseSensitive;
    // And and Or use both operands; Not and Any use `a` alone. For Any, `a` is a condition on the
    // related records, not on the owner.
    std::shared_ptr<const Node> a;
    std::shared_ptr<const Node> b;
};

using Op = Predicate::Node::Op;

namespace {

std::shared_ptr<const Predicate::Node> makeNode(Op op, const QString& field = {},
                                                const QVariant& value = {}) {
    auto node = std::make_shared<Predicate::Node>();
    node->op = op;
    node->field = field;
    node->value = value;
    return node;
}

// Throws rather than returning a null result, so callers use the reference unchecked. `index` is
// filled only on success and is the position that PersistentModel::fieldValue(int) expects.
const FieldInfo& fieldOf(const EntityDescription& entity, const QString& name, int* index = nullptr) {
    const int i = entity.fieldIndex(name);
    if (i < 0)
        throw std::invalid_argument(
            QStringLiteral("%1 has no field %2").arg(QLatin1String(entity.table), name).toStdString());
    if (index)
        *index = i;
    return entity.fields[static_cast<size_t>(i)];
}

// The counterpart of fieldOf() for to-many relationships, which have their own numbering: this
// index fits relatedModels(), not fieldValue().
const ToManyInfo& relationshipOf(const EntityDescription& entity, const QString& name, int* index = nullptr) {
    const int i = entity.toManyIndex(name);
    if (i < 0)
        throw std::invalid_argument(QStringLiteral("%1 has no to-many relationship %2")
                                        .arg(QLatin1String(entity.table), name)
                                        .toStdString());
    if (index)
        *index = i;
    return entity.toMany[static_cast<size_t>(i)];
}

// Orders two stored values of one field type; nulls come first.
int compareStored(const QVariant& a, const QVariant& b) {
    // Two nulls compare as equal, which is what lets equal() with a null value find records
    // without one.
    const bool aNull = a.isNull();
    const bool bNull = b.isNull();
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    // Text is compared exactly and case-sensitively, unlike in compareText(), which is meant for
    // display order.
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) {
        const int c = a.toString().compare(b.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // One double is enough to compare both as doubles: 2 against 2.5 gives -1, where the integer
    // path below would truncate 2.5.
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Dates, booleans, integers and row numbers all arrive here as integers. Comparing instead of
    // subtracting avoids overflow for values far apart.
    const qint64 x = a.toLongLong();
    const qint64 y = b.toLongLong();
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool textTest(Op op, const QString& haystack, const QString& needle, Qt::CaseSensitivity cs) {
    switch (op) {
    case Op::Contains:
        return haystack.contains(needle, cs);
    case Op::BeginsWith:
        return haystack.startsWith(needle, cs);
    case Op::EndsWith:
        return haystack.endsWith(needle, cs);
    default:
        return false;
    }
}

// Turns a node tree into one SQL expression. The parameter list and the alias counter grow through
// the whole recursion, so a builder serves a single expression.
class SqlBuilder {
public:
    // In the order of the question marks in the text; a case that writes a `?` must append its
    // value at the same point of the walk.
    QVariantList parameters;

    // `alias` is the name by which the surrounding query knows the table of `entity`. Any passes
    // its own alias down, so nested conditions refer to the related table.
    QString build(const Predicate::Node& node, const EntityDescription& entity, const QString& alias) {
        switch (node.op) {
        case Op::True:
            return QStringLiteral("1");
        case Op::Equal:
        case Op::NotEqual:
        case Op::Less:
        case Op::LessOrEqual:
        case Op::Greater:
        case Op::GreaterOrEqual: {
            const FieldInfo& field = fieldOf(entity, node.field);
            // Converted to the column's form first: a QDateTime, for instance, is bound as its
            // milliseconds since the epoch.
            parameters << storedValue(field.type, node.value);
            return column(alias, field) + QLatin1Char(' ') + comparison(node.op) + QStringLiteral(" ?");
        }
        case Op::IsNull:
            return column(alias, fieldOf(entity, node.field)) + QStringLiteral(" IS NULL");
        case Op::IsNotNull:
            return column(alias, fieldOf(entity, node.field)) + QStringLiteral(" IS NOT NULL");
        case Op::In: {
            const FieldInfo& field = fieldOf(entity, node.field);
            // An empty list matches nothing and binds nothing, yet the field name has been checked
            // by now.
            if (node.values.isEmpty())
                return QStringLiteral("0");
            QStringList marks;
            for (const QVariant& v : node.values) {
                parameters << storedValue(field.type, v);
                marks << QStringLiteral("?");
            }
            return column(alias, field) + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) +
                   QLatin1Char(')');
        }
        case Op::Contains:
        case Op::BeginsWith:
        case Op::EndsWith: {
            const FieldInfo& field = fieldOf(entity, node.field);
            // Bound as plain text without storedValue(), just as evaluateNode() takes the needle.
            // The qn_ functions are not part of SQLite, so the connection that runs this text must
            // have them registered.
            parameters << node.value.toString();
            const char* function = node.op == Op::Contains     ? "qn_contains"
                                   : node.op == Op::BeginsWith ? "qn_begins"
                                                               : "qn_ends";
            return QStringLiteral("%1(%2, ?, %3)")
                .arg(QLatin1String(function), column(alias, field),
                     node.cs == Qt::CaseInsensitive ? "1" : "0");
        }
        case Op::IsEmpty:
        case Op::IsNotEmpty:
        case Op::Any: {
            const ToManyInfo& rel = relationshipOf(entity, node.field);
            const EntityDescription& target = EntityDescription::of(rel.target);
            // Numbered so that nested relationships stay apart: an Any inside an Any uses r2
            // within r1, and its inner WHERE can still name r1.pk. Reusing a name would hide the
            // outer table and tie the inner rows to themselves.
            const QString t = QStringLiteral("r%1").arg(++m_aliases);
            QString from;
            // Through the link table, the link row's owner column selects the owner and its target
            // column leads to the related record. Otherwise the related table itself carries the
            // owner's row.
            if (rel.viaLinkTable) {
                const QString l = QStringLiteral("l%1").arg(m_aliases);
                from = QStringLiteral("%1 %2 JOIN %3 %4 ON %4.pk = %2.%5 WHERE %2.%6 = %7.pk")
                           .arg(QLatin1String(entryTagLinkTable), l, target.tableName(), t,
                                QLatin1String(rel.targetColumn), QLatin1String(rel.ownerColumn), alias);
            } else {
                from = QStringLiteral("%1 %2 WHERE %2.%3 = %4.pk")
                           .arg(target.tableName(), t, QLatin1String(rel.ownerColumn), alias);
            }
            // Appended after the WHERE, inside the subquery, so the link to the owner and the
            // condition must hold for the same related row. An always-true condition adds AND (1),
            // which leaves a plain test for existence.
            if (node.op == Op::Any)
                from += QStringLiteral(" AND (") + build(*node.a, target, t) + QLatin1Char(')');
            return QStringLiteral("%1EXISTS (SELECT 1 FROM %2)")
                .arg(node.op == Op::IsEmpty ? QStringLiteral("NOT ") : QString(), from);
        }
        case Op::And:
        case Op::Or: {
            // One after the other: the operands of + are evaluated in no fixed order, and each
            // side appends its parameters in the order its text names them.
            const QString left = build(*node.a, entity, alias);
            // For a = 1 and b in (2, 3) under alias t, the result is (t.a IS ?) AND (t.b IN (?,?))
            // with parameters 1, 2, 3.
            const QString right = build(*node.b, entity, alias);
            const QString joint = node.op == Op::And ? QStringLiteral(") AND (") : QStringLiteral(") OR (");
            return QLatin1Char('(') + left + joint + right + QLatin1Char(')');
        }
        case Op::Not:
            return QStringLiteral("NOT (") + build(*node.a, entity, alias) + QLatin1Char(')');
        }
        // A new operation needs its own case here and in evaluateNode(), since the fallbacks
        // differ: this one matches everything, that one nothing.
        return QStringLiteral("1");
    }

private:
    static QString column(const QString& alias, const FieldInfo& field) {
        return alias + QLatin1Char('.') + QLatin1String(field.name);
    }
    static QString comparison(Op op) {
        switch (op) {
        // IS rather than =, because = with NULL on either side yields NULL and selects no row.
        // With IS, a null parameter finds the rows without a value, and IS NOT 5 also keeps rows
        // whose column is NULL.
        case Op::Equal:
            return QStringLiteral("IS");
        case Op::NotEqual:
            return QStringLiteral("IS NOT");
        case Op::Less:
            return QStringLiteral("<");
        case Op::LessOrEqual:
            return QStringLiteral("<=");
        case Op::Greater:
            return QStringLiteral(">");
        // Stands for GreaterOrEqual: build() passes in only the six comparison operations.
        default:
            return QStringLiteral(">=");
        }
    }
    int m_aliases = 0;
};

// Decides a condition on a record's current values, unsaved edits included. The record is not
// const because a relationship test may have to load its list.
bool evaluateNode(const Predicate::Node& node, PersistentModel& model) {
    const EntityDescription& entity = model.entity();
    switch (node.op) {
    case Op::True:
        return true;
    case Op::Equal:
    case Op::NotEqual:
    case Op::Less:
    case Op::LessOrEqual:
    case Op::Greater:
    case Op::GreaterOrEqual: {
        int index = 0;
        const FieldInfo& field = fieldOf(entity, node.field, &index);
        // Both sides take the stored form, so a field and a search value held in different types,
        // such as a QUuid and its text, can still be equal.
        const QVariant mine = storedValue(field.type, model.fieldValue(index));
        const QVariant theirs = storedValue(field.type, node.value);
        if (node.op == Op::Equal || node.op == Op::NotEqual) {
            const bool same = compareStored(mine, theirs) == 0;
            return node.op == Op::Equal ? same : !same;
        }
        // Ordering never matches a missing value, as in SQL.
        if (mine.isNull() || theirs.isNull())
            return false;
        const int c = compareStored(mine, theirs);
        switch (node.op) {
        case Op::Less:
            return c < 0;
        case Op::LessOrEqual:
            return c <= 0;
        case Op::Greater:
            return c > 0;
        default:
            return c >= 0;
        }
    }
    case Op::IsNull:
    case Op::IsNotNull: {
        int index = 0;
        fieldOf(entity, node.field, &index);
        const bool null = model.fieldValue(index).isNull();
        return node.op == Op::IsNull ? null : !null;
    }
    case Op::In: {
        int index = 0;
        const FieldInfo& field = fieldOf(entity, node.field, &index);
        const QVariant mine = storedValue(field.type, model.fieldValue(index));
        // A missing value is in no list, even one that contains a null.
        if (mine.isNull())
            return false;
        for (const QVariant& v : node.values) {
            if (compareStored(mine, storedValue(field.type, v)) == 0)
                return true;
        }
        return false;
    }
    case Op::Contains:
    case Op::BeginsWith:
    case Op::EndsWith: {
        int index = 0;
        fieldOf(entity, node.field, &index);
        const QVariant mine = model.fieldValue(index);
        if (mine.isNull())
            return false;
        return textTest(node.op, mine.toString(), node.value.toString(), node.cs);
    }
    case Op::IsEmpty:
    case Op::IsNotEmpty:
    case Op::Any: {
        int index = 0;
        relationshipOf(entity, node.field, &index);
        // May read from the store when the list is not loaded yet, so relationship tests can cost
        // far more than field tests.
        const auto related = model.relatedModels(index);
        if (node.op == Op::IsEmpty)
            return related.empty();
        if (node.op == Op::IsNotEmpty)
            return !related.empty();
        for (const auto& other : related) {
            // Names inside the nested condition are looked up in the related record's own entity.
            // Records deleted but still listed do not count, and the first match ends the search.
            if (!other->isDeleted() && evaluateNode(*node.a, *other))
                return true;
        }
        return false;
    }
    case Op::And:
        // The right side is skipped when the left one decides, so an unknown name there goes
        // unnoticed, whereas toSql() always builds both sides and throws.
        return evaluateNode(*node.a, model) && evaluateNode(*node.b, model);
    case Op::Or:
        return evaluateNode(*node.a, model) || evaluateNode(*node.b, model);
    case Op::Not:
        return !evaluateNode(*node.a, model);
    }
    return false;
}

} // namespace

// The condition that matches everything. Being neutral for &&, it serves as a starting point to
// which conditions are added one by one.
Predicate::Predicate() : m_node(makeNode(Op::True)) {}

Predicate Predicate::equal(const QString& f, const QVariant& v) {
    return Predicate(makeNode(Op::Equal, f, v));
}
Predicate Predicate::notEqual(const QString& f, const QVariant& v) {
    return Predicate(makeNode(Op::NotEqual, f, v));
}
Predicate Predicate::less(const QString& f, const QVariant& v) {
    return Predicate(makeNode(Op::Less, f, v));
}
Predicate Predicate::lessOrEqual(const QString& f, const QVariant& v) {
    return Predicate(makeNode(Op::LessOrEqual, f, v));
}
Predicate Predicate::greater(const QString& f, const QVariant& v) {
    return Predicate(makeNode(Op::Greater, f, v));
}
Predicate Predicate::greaterOrEqual(const QString& f, const QVariant& v) {
    return Predicate(makeNode(Op::GreaterOrEqual, f, v));
}
Predicate Predicate::isNull(const QString& f) {
    return Predicate(makeNode(Op::IsNull, f));
}
Predicate Predicate::isNotNull(const QString& f) {
    return Predicate(makeNode(Op::IsNotNull, f));
}

// The values stay as given; their conversion waits until the field's type is known.
Predicate Predicate::in(const QString& f, const QVariantList& values) {
    auto node = std::make_shared<Node>();
    node->op = Op::In;
    node->field = f;
    node->values = values;
    return Predicate(std::move(node));
}

namespace {
// Like makeNode(), but also carries the case sensitivity, which only the text tests read.
std::shared_ptr<const Predicate::Node> textNode(Op op, const QString& f, const QString& text,
                                                Qt::CaseSensitivity cs) {
    auto node = std::make_shared<Predicate::Node>();
    node->op = op;
    node->field = f;
    node->value = text;
    node->cs = cs;
    return node;
}
} // namespace

Predicate Predicate::contains(const QString& f, const QString& text, Qt::CaseSensitivity cs) {
    return Predicate(textNode(Op::Contains, f, text, cs));
}
Predicate Predicate::beginsWith(const QString& f, const QString& text, Qt::CaseSensitivity cs) {
    return Predicate(textNode(Op::BeginsWith, f, text, cs));
}
Predicate Predicate::endsWith(const QString& f, const QString& text, Qt::CaseSensitivity cs) {
    return Predicate(textNode(Op::EndsWith, f, text, cs));
}
Predicate Predicate::isEmpty(const QString& r) {
    return Predicate(makeNode(Op::IsEmpty, r));
}
Predicate Predicate::isNotEmpty(const QString& r) {
    return Predicate(makeNode(Op::IsNotEmpty, r));
}

Predicate Predicate::any(const QString& r, const Predicate& target) {
    auto node = std::make_shared<Node>();
    node->op = Op::Any;
    node->field = r;
    // Shares the target's tree instead of copying it, which is possible because nodes stay
    // unchanged.
    node->a = target.m_node;
    return Predicate(std::move(node));
}

Predicate operator&&(const Predicate& a, const Predicate& b) {
    // Dropping an always-true side keeps the tree and the SQL small: Predicate() && p is simply p,
    // without a "(1) AND (...)" around it.
    if (a.isAlwaysTrue())
        return b;
    if (b.isAlwaysTrue())
        return a;
    auto node = std::make_shared<Predicate::Node>();
    node->op = Op::And;
    node->a = a.m_node;
    node->b = b.m_node;
    return Predicate(std::move(node));
}

// Both sides are kept even if one is always true, so Predicate() || p becomes (1) OR (...) in SQL.
Predicate operator||(const Predicate& a, const Predicate& b) {
    auto node = std::make_shared<Predicate::Node>();
    node->op = Op::Or;
    node->a = a.m_node;
    node->b = b.m_node;
    return Predicate(std::move(node));
}

Predicate operator!(const Predicate& a) {
    auto node = std::make_shared<Predicate::Node>();
    node->op = Op::Not;
    node->a = a.m_node;
    return Predicate(std::move(node));
}

bool Predicate::isAlwaysTrue() const {
    // Looks at the top node only: Predicate() || p matches everything but answers false here.
    return m_node->op == Op::True;
}

// Gives an expression for a WHERE clause, not a whole statement. Alias numbers start at 1 on each
// call, so `alias` must not be one of the generated names such as r1 or l1.
Predicate::Sql Predicate::toSql(const EntityDescription& entity, const QString& alias) const {
    SqlBuilder builder;
    Sql sql;
    sql.text = builder.build(*m_node, entity, alias);
    sql.parameters = builder.parameters;
    return sql;
}

bool Predicate::evaluate(PersistentModel& model) const {
    return evaluateNode(*m_node, model);
}

// Brings a value to the form its column holds, for binding and for compareStored(). A missing
// value stays an invalid QVariant whatever the type.
QVariant storedValue(FieldType type, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (type) {
    case FieldType::Uuid: {
        if (value.typeId() == QMetaType::QUuid)
            return ColumnCodec::uuidText(value.toUuid());
        const QString text = value.toString();
        const QUuid parsed = QUuid::fromString(text);
        // Text that is no UUID is kept in upper case rather than rejected, so "abc" becomes "ABC"
        // and can be compared like any other text.
        return parsed.isNull() ? text.toUpper() : ColumnCodec::uuidText(parsed);
    }
    case FieldType::String: {
        // Text is text even when empty: only an invalid QVariant means "no value".
        const QString text = value.toString();
        // A null QString becomes an empty one that is not null, which keeps it from passing for a
        // missing value later on.
        return text.isNull() ? QString(QLatin1String("")) : text;
    }
    case FieldType::Date:
        // One second after the epoch becomes 1000; a number is taken to be in milliseconds
        // already.
        if (value.typeId() == QMetaType::QDateTime)
            return QVariant(value.toDateTime().toMSecsSinceEpoch());
        return QVariant(value.toLongLong());
    case FieldType::Int:
        return QVariant(value.toLongLong());
    case FieldType::Bool:
        // Widened to a 64-bit integer so that true and false compare as 1 and 0.
        return QVariant(qint64(value.toBool() ? 1 : 0));
    case FieldType::Double:
        return QVariant(value.toDouble());
    case FieldType::ToOne:
        // Accepts an identifier or a bare row number. Only the row is used, since the field itself
        // determines the target's class.
        if (value.canConvert<PersistentIdentifier>() && value.typeId() == qMetaTypeId<PersistentIdentifier>())
            return ColumnCodec::rowVariant(value.value<PersistentIdentifier>().rowid);
        return ColumnCodec::rowVariant(value.toLongLong());
    }
    return value;
}

// Orders names for people: digits count as numbers, so "Note 2" comes before "Note 10", and case
// matters only to break a tie.
int compareText(const QString& a, const QString& b) {
    // Set up once per thread on first use, so sorting does not rebuild the collator for each
    // comparison and threads do not share one.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int c = collator.compare(a, b);
    if (c != 0)
        return c < 0 ? -1 : 1;
    // Names equal to the collator still sort the same way every time.
    const int exact = a.compare(b);
    // "abc" and "ABC" tie in the collator; here "ABC" comes first, as its letters have lower
    // character codes. Zero is left for identical strings.
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}
