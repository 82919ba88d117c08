/*
 * Finds the description of a record class and answers questions about its fields by name. The
 * descriptions themselves belong to the four model classes, and of() picks one by kind. An
 * identifier's debug text gets its table name the same way.
 */
#include "store/EntityDescription.h"

#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/Tag.h"

int EntityDescription::fieldIndex(QStringView name) const {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (name == QLatin1String(fields[i].name))
            return static_cast<int>(i);
    }
    return -1;
}

int EntityDescription::toManyIndex(QStringView name) const {
    for (size_t i = 0; i < toMany.size(); ++i) {
        if (name == QLatin1String(toMany[i].name))
            return static_cast<int>(i);
    }
    return -1;
}

// The key comes first, so fields[i] is found in result column i + 1: alias "e" with fields id and
// title gives "e.pk, e.id, e.title".
QString EntityDescription::selectColumns(const QString& alias) const {
    QString text = alias + QStringLiteral(".pk");
    for (const FieldInfo& field : fields)
        text += QStringLiteral(", ") + alias + QLatin1Char('.') + QLatin1String(field.name);
    return text;
}

const EntityDescription& EntityDescription::of(EntityKind kind) {
    switch (kind) {
    case EntityKind::Journal:
        return Journal::entityDescription();
    case EntityKind::JournalEntry:
        return JournalEntry::entityDescription();
    case EntityKind::Attachment:
        return Attachment::entityDescription();
    // Tag shares the final return, so a new kind without its own case would get Tag's description
    // too.
    case EntityKind::Tag:
        break;
    }
    return Tag::entityDescription();
}

QString PersistentIdentifier::debugText() const {
    return QStringLiteral("%1#%2").arg(QLatin1String(EntityDescription::of(entity).table)).arg(rowid);
}
