#pragma once

#include "platform/SpilledTexts.h"
#include "store/PersistentIdentifier.h"

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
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
    // How much of the preview snippet a row keeps: more than two lines of the widest column show.
    static constexpr qsizetype shownSnippetLength = 300;

    PersistentIdentifier id; // the stored record
    QUuid uuid;              // the entry's own id
    QString title;
    QDateTime creationDate;
    // The start of the preview snippet (previewSnippet()), as far as a row can show it: at most
    // shownSnippetLength characters, never half a character, in UTF-8, which most journals' text
    // takes half the memory in. The snippet goes on beyond it when snippetContinues. The whole
    // snippet is not kept: the search reads its search form (below), and snippetHash tells rows
    // apart whose snippets differ further on.
    QByteArray shownSnippet;
    bool snippetContinues = false;
    quint64 snippetHash = 0;
    std::optional<QString> locationName;
    std::optional<QString> weatherSummary;
    qint64 attachmentCount = 0;
    QStringList tagNames;
    // The thumbnail attachment: all three present or all three absent.
    std::optional<QString> attachmentFilename;
    std::optional<QString> attachmentTypeRaw;
    std::optional<QUuid> attachmentID;
    qint64 wordCount = 0;
    // The title and the whole snippet as search compares them (composed, case-folded), made once
    // when the row is built so that a search pass folds only the search text, and kept out of
    // memory: one after the other in `searchForms`, from `searchPlace` on. None in a row made
    // without them: the pass then folds the row's own title and snippet.
    std::shared_ptr<const SpilledTexts> searchForms;
    qint64 searchPlace = 0;
    qint32 searchTitleLength = 0;
    qint32 searchSnippetLength = 0;

    // Whether two rows would draw (and be found) the same. `id`, `attachmentFilename` and
    // `attachmentTypeRaw` take no part: they follow from the fields compared; nor do the search
    // forms, which follow from the title and snippet. Cheap fields are compared first.
    friend bool operator==(const EntryListDTO& a, const EntryListDTO& b) {
        return a.uuid == b.uuid && a.wordCount == b.wordCount && a.attachmentCount == b.attachmentCount &&
               a.snippetHash == b.snippetHash && a.snippetContinues == b.snippetContinues &&
               a.tagNames == b.tagNames && a.title == b.title && a.shownSnippet == b.shownSnippet &&
               a.locationName == b.locationName && a.weatherSummary == b.weatherSummary &&
               a.attachmentID == b.attachmentID && a.creationDate == b.creationDate;
    }

    QString previewSnippet() const { return QString::fromUtf8(shownSnippet); }
    // Sets shownSnippet, snippetContinues and snippetHash from a whole snippet.
    void setSnippet(QStringView snippet) {
        qsizetype kept = std::min(snippet.size(), shownSnippetLength);
        if (kept < snippet.size() && kept > 0 && snippet.at(kept - 1).isHighSurrogate())
            --kept;
        shownSnippet = snippet.first(kept).toUtf8();
        shownSnippet.squeeze(); // the conversion leaves room for three bytes a character
        snippetContinues = kept < snippet.size();
        snippetHash = qHash(snippet, 0);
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
