#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <compare>

// The four record classes of the store.
enum class EntityKind : quint8 { Journal = 0, JournalEntry = 1, Attachment = 2, Tag = 3 };
inline constexpr int entityKindCount = 4;

// Identity of one stored record: its class and its row. Stable from the moment the record is
// inserted into a context (before it is saved) and never reused for another record.
struct PersistentIdentifier {
    EntityKind entity = EntityKind::Journal;
    qint64 rowid = 0;

    bool isValid() const { return rowid > 0; }
    friend bool operator==(const PersistentIdentifier&, const PersistentIdentifier&) = default;
    friend auto operator<=>(const PersistentIdentifier&, const PersistentIdentifier&) = default;
    QString debugText() const;
};

inline size_t qHash(const PersistentIdentifier& id, size_t seed = 0) {
    return qHashMulti(seed, static_cast<int>(id.entity), id.rowid);
}

Q_DECLARE_METATYPE(PersistentIdentifier)
