#pragma once

#include "store/PersistentIdentifier.h"

#include <QString>

#include <memory>
#include <vector>

class PersistentModel;

// How the persistence layer sees one record class: its table, its stored fields in declaration
// order (which is also the column order) and its to-many relationships.
enum class FieldType : quint8 { Uuid, String, Date, Int, Double, Bool, ToOne };

struct FieldInfo {
    const char* name; // the field's name, also the column's
    FieldType type;
    bool optional;
    EntityKind target = EntityKind::Journal; // for ToOne
};

struct ToManyInfo {
    const char* name;
    EntityKind target;
    // Child relationships keep the owner's key in a column of the target's table; link
    // relationships keep pairs in a table of their own.
    bool viaLinkTable;
    const char* ownerColumn;  // child: the target's column naming the owner; link: the owner's column
    const char* targetColumn; // link only: the target's column in the link table
};

struct EntityDescription {
    EntityKind kind;
    const char* table;
    std::vector<FieldInfo> fields;
    std::vector<ToManyInfo> toMany;
    std::shared_ptr<PersistentModel> (*create)();

    int fieldIndex(QStringView name) const;  // -1 when unknown
    int toManyIndex(QStringView name) const; // -1 when unknown
    // "a.pk, a.<field1>, …" for the given table alias.
    QString selectColumns(const QString& alias) const;
    QString tableName() const { return QString::fromLatin1(table); }

    static const EntityDescription& of(EntityKind kind);
};

// The table that links entries and tags.
inline constexpr const char* entryTagLinkTable = "JournalEntry_tags";
