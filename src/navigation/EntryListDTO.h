#pragma once

#include "store/PersistentIdentifier.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

// One row of a journal's entry list: a small, immutable picture of one live entry, built off
// the main thread and shared by reference between the entry column, its table and the window's
// row cache (NavigationState::journalDTOCache). A changed entry gets a new row; rows are never
// edited, so they can be read from any thread without locks.
//
// The row carries no body, mood or journal: whoever needs those looks the stored entry up
// through NavigationState::entryIndex, which maps `uuid` to `id`.
struct EntryListDTO {
    PersistentIdentifier id; // the stored record
    QUuid uuid;              // the entry's own id
    QString title;
    QDateTime creationDate;
    QString previewSnippet;
    std::optional<QString> locationName;
    std::optional<QString> weatherSummary;
    qint64 attachmentCount = 0;
    QStringList tagNames;
    // The thumbnail attachment: all three present or all three absent.
    std::optional<QString> attachmentFilename;
    std::optional<QString> attachmentTypeRaw;
    std::optional<QUuid> attachmentID;
    qint64 wordCount = 0;
    // The title and snippet as search compares them (composed, case-folded), made once when the
    // row is built so that a search pass folds only the search text. None in a row made without
    // them: the pass then folds the row's own text.
    std::optional<QString> searchTitle;
    std::optional<QString> searchSnippet;

    // Whether two rows would draw the same. `id`, `attachmentFilename` and `attachmentTypeRaw`
    // take no part: they follow from the fields compared. Cheap fields are compared first.
    friend bool operator==(const EntryListDTO& a, const EntryListDTO& b) {
        return a.uuid == b.uuid && a.wordCount == b.wordCount && a.attachmentCount == b.attachmentCount &&
               a.tagNames == b.tagNames && a.title == b.title && a.previewSnippet == b.previewSnippet &&
               a.locationName == b.locationName && a.weatherSummary == b.weatherSummary &&
               a.attachmentID == b.attachmentID && a.creationDate == b.creationDate;
    }
};

// Rows are shared, never copied: every list holding a row holds the same object.
using EntryListDTORef = std::shared_ptr<const EntryListDTO>;
using EntryListRows = QList<EntryListDTORef>;

namespace EntryListRowsEquality {

// The same object, or two rows that compare equal.
inline bool sameRow(const EntryListDTORef& a, const EntryListDTORef& b) {
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return *a == *b;
}

// Same length and pairwise equal rows, in order; a list compared with itself is equal at once.
inline bool sameRows(const EntryListRows& a, const EntryListRows& b) {
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameRow(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace EntryListRowsEquality
