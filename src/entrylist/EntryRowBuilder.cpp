#include "entrylist/EntryRowBuilder.h"

#include "markdown/PreviewSnippet.h"
#include "platform/BackgroundWork.h"
#include "platform/TextFolding.h"
#include "store/Attachment.h"
#include "store/AttachmentType.h"
#include "store/ColumnCodec.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "store/Tag.h"

#include <QSet>

#include <exception>

namespace {

// The reads of one journal's rows: the entries in the list's order (newest first; ties as a fetch
// sorted by creationDate descending orders them, the later row first), the media and the tag
// links of those entries. `?1` is the journal id.
struct RowQueries {
    QString entries;
    QString attachments;
    QString tagLinks;
};

// The entries that meet `condition`, all of them or (with `limit`) the first `?2` in the list's
// order.
RowQueries rowQueries(const QString& condition, bool limit) {
    const QString order = QStringLiteral(" ORDER BY e.creationDate DESC, e.pk DESC") +
                          (limit ? QStringLiteral(" LIMIT ?2") : QString());
    const QString entries =
        QStringLiteral("SELECT e.pk FROM JournalEntry e WHERE ") + condition + (limit ? order : QString());
    return {
        QStringLiteral("SELECT e.pk, e.id, e.title, e.bodyText, e.creationDate, e.locationName, "
                       "e.weatherSummary FROM JournalEntry e WHERE ") +
            condition + order,
        // In the order an entry's media relationship yields them: by record.
        QStringLiteral("SELECT a.entry, a.id, a.typeRaw, a.filename FROM Attachment a WHERE a.entry IN (") +
            entries + QStringLiteral(") ORDER BY a.entry, a.pk"),
        // In the order an entry's tag relationship yields them: by link. Names are read once per tag.
        QStringLiteral("SELECT l.entry, l.tag FROM JournalEntry_tags l WHERE l.entry IN (") + entries +
            QStringLiteral(") ORDER BY l.rowid")};
}

// Every live entry of the journal(s) with the id.
const RowQueries allRows = rowQueries(
    QStringLiteral("e.trashedDate IS NULL AND e.journal IN (SELECT pk FROM Journal WHERE id = ?1)"), false);
// The newest live entries of the one journal with the id, read along the journal's index in the
// list's order, so the read stops after them.
const RowQueries newestRows = rowQueries(
    QStringLiteral("e.trashedDate IS NULL AND e.journal = (SELECT pk FROM Journal WHERE id = ?1)"), true);
const QString journalsWithIdSql = QStringLiteral("SELECT count(*) FROM Journal WHERE id = ?1");
const QString tagNamesSql = QStringLiteral("SELECT pk, name FROM Tag");

QUuid uuidAt(const SqliteStatement& stmt, int column) {
    return QUuid::fromString(QLatin1StringView(stmt.columnUtf8(column)));
}

// The stored type texts are few: one shared string each instead of one per record.
QString typeRawAt(const SqliteStatement& stmt, int column, QHash<QByteArray, QString>& known) {
    const QByteArrayView bytes = stmt.columnUtf8(column);
    auto it = known.constFind(bytes.toByteArray());
    if (it == known.cend())
        it = known.insert(bytes.toByteArray(), ColumnCodec::readText(stmt, column));
    return it.value();
}

using AttachmentsByEntry = QHash<qint64, std::vector<EntryRowBuilder::AttachmentFacts>>;
using TagNamesByEntry = QHash<qint64, QStringList>;

// Which rows a read gives: the queries and what they are bound to.
struct RowScope {
    const RowQueries& queries;
    QString journalText;
    std::optional<int> limit;

    std::shared_ptr<SqliteStatement> prepare(SqliteDatabase& db, const QString& sql) const {
        auto stmt = db.prepare(sql, false);
        stmt->bind(1, journalText);
        if (limit)
            stmt->bind(2, *limit);
        return stmt;
    }
};

AttachmentsByEntry readAttachments(SqliteDatabase& db, const RowScope& scope) {
    AttachmentsByEntry byEntry;
    QHash<QByteArray, QString> types;
    auto stmt = scope.prepare(db, scope.queries.attachments);
    while (stmt->step())
        byEntry[stmt->columnInt(0)].push_back(
            {uuidAt(*stmt, 1), typeRawAt(*stmt, 2, types), ColumnCodec::readText(*stmt, 3)});
    return byEntry;
}

TagNamesByEntry readTagNames(SqliteDatabase& db, const RowScope& scope) {
    QHash<qint64, QString> names;
    {
        auto stmt = db.prepare(tagNamesSql, false);
        while (stmt->step())
            names.insert(stmt->columnInt(0), ColumnCodec::readText(*stmt, 1));
    }
    TagNamesByEntry byEntry;
    auto stmt = scope.prepare(db, scope.queries.tagLinks);
    while (stmt->step()) {
        const auto name = names.constFind(stmt->columnInt(1));
        if (name != names.cend())
            byEntry[stmt->columnInt(0)] << name.value();
    }
    // Many entries carry the same tags: they share one list.
    QSet<QStringList> lists;
    for (QStringList& list : byEntry) {
        const auto known = lists.constFind(list);
        if (known != lists.cend())
            list = *known;
        else
            lists.insert(list);
    }
    return byEntry;
}

// One text for each distinct value read (place names and weather repeat from entry to entry).
class SharedTexts {
public:
    std::optional<QString> read(const SqliteStatement& stmt, int column) {
        std::optional<QString> text = ColumnCodec::readOptionalText(stmt, column);
        if (!text)
            return text;
        const auto known = m_texts.constFind(*text);
        if (known != m_texts.cend())
            return *known;
        m_texts.insert(*text);
        return text;
    }

private:
    QSet<QString> m_texts;
};

bool isPhotoOrVideo(const QString& typeRaw) {
    // Any type other than "video" and "pdf" reads as a photo.
    return typeRaw != QLatin1String("pdf");
}

struct StoredEntry {
    qint64 pk = 0;
    QUuid id;
    QString title;
    QString bodyText;
    QDateTime creationDate;
    std::optional<QString> locationName;
    std::optional<QString> weatherSummary;
};

// The search forms of rows being built, gathered so that they are kept out of memory in one
// write: each row learns its place once the batch is kept.
class SearchFormBatch {
public:
    void add(const std::shared_ptr<EntryListDTO>& row, const QString& title, const QString& snippet) {
        const QString titleForm = TextFolding::searchForm(title);
        const QString snippetForm = TextFolding::searchForm(snippet);
        row->searchTitleLength = qint32(titleForm.size());
        row->searchSnippetLength = qint32(snippetForm.size());
        m_rows.emplace_back(row, m_forms.size());
        m_forms += titleForm;
        m_forms += snippetForm;
    }

    void keepIn(const std::shared_ptr<SpilledTexts>& texts) {
        const qint64 place = texts->append(m_forms);
        for (const auto& [row, offset] : m_rows) {
            row->searchForms = texts;
            row->searchPlace = place + offset;
        }
        m_rows.clear();
        m_forms.clear();
    }

private:
    std::vector<std::pair<std::shared_ptr<EntryListDTO>, qint64>> m_rows;
    QString m_forms;
};

std::shared_ptr<EntryListDTO> makeRow(const PersistentIdentifier& id, const QUuid& uuid, const QString& title,
                                      const QString& bodyText, const QDateTime& creationDate,
                                      const std::optional<QString>& locationName,
                                      const std::optional<QString>& weatherSummary,
                                      const std::vector<EntryRowBuilder::AttachmentFacts>& attachments,
                                      QStringList tagNames, SearchFormBatch& searchForms) {
    auto row = std::make_shared<EntryListDTO>();
    row->id = id;
    row->uuid = uuid;
    row->title = title;
    row->creationDate = creationDate;
    const QString snippet = makePreviewSnippet(bodyText);
    row->setSnippet(snippet);
    row->locationName = locationName;
    row->weatherSummary = weatherSummary;
    row->attachmentCount = qint64(attachments.size());
    row->tagNames = std::move(tagNames);
    if (const auto* thumbnail = EntryRowBuilder::thumbnailAttachment(attachments)) {
        row->attachmentFilename = thumbnail->filename;
        row->attachmentTypeRaw = thumbnail->typeRaw;
        row->attachmentID = thumbnail->id;
    }
    row->wordCount = countWords(bodyText);
    searchForms.add(row, row->title, snippet);
    return row;
}

} // namespace

namespace EntryRowBuilder {

const AttachmentFacts* thumbnailAttachment(const std::vector<AttachmentFacts>& attachments) {
    for (const AttachmentFacts& attachment : attachments) {
        if (isPhotoOrVideo(attachment.typeRaw))
            return &attachment;
    }
    return attachments.empty() ? nullptr : &attachments.front();
}

EntryListDTORef makeEntryListDTO(JournalEntry& entry) {
    std::vector<AttachmentFacts> attachments;
    for (const auto& attachment : entry.attachments())
        attachments.push_back({attachment->id(), attachment->typeRaw(), attachment->filename()});
    QStringList tagNames;
    for (const auto& tag : entry.tags())
        tagNames << tag->name();
    SearchFormBatch searchForms;
    auto row =
        makeRow(entry.persistentModelID(), entry.id(), entry.title(), entry.bodyText(), entry.creationDate(),
                entry.locationName(), entry.weatherSummary(), attachments, std::move(tagNames), searchForms);
    // A row rebuilt alone keeps its search forms itself, in memory: they go with the row, so no
    // file keeps the words of an entry after they changed, and none grows with every edit.
    searchForms.keepIn(SpilledTexts::createInMemory());
    return row;
}

} // namespace EntryRowBuilder

namespace {

// How many entries are read before their rows are built.
constexpr size_t readStretch = 2048;

// Builds the rows of `entries` and appends them to `rows`, in order. The snippet and word count
// are most of the work: shared out over the pool's threads.
void buildRows(const std::vector<StoredEntry>& entries, const AttachmentsByEntry& attachmentsByEntry,
               const TagNamesByEntry& tagsByEntry, const std::shared_ptr<SpilledTexts>& searchForms,
               EntryListRows& rows) {
    using EntryRowBuilder::AttachmentFacts;
    static const std::vector<AttachmentFacts> noAttachments;
    constexpr size_t chunk = 256;
    const size_t chunkCount = (entries.size() + chunk - 1) / chunk;
    std::vector<std::shared_ptr<EntryListDTO>> built(entries.size());
    std::vector<SearchFormBatch> batches(chunkCount);
    BackgroundWork::forEach(qsizetype(chunkCount), [&](qsizetype c) {
        const size_t first = size_t(c) * chunk;
        const size_t last = std::min(entries.size(), first + chunk);
        for (size_t i = first; i < last; ++i) {
            const StoredEntry& entry = entries[i];
            const auto media = attachmentsByEntry.constFind(entry.pk);
            built[i] =
                makeRow(PersistentIdentifier{EntityKind::JournalEntry, entry.pk}, entry.id, entry.title,
                        entry.bodyText, entry.creationDate, entry.locationName, entry.weatherSummary,
                        media == attachmentsByEntry.cend() ? noAttachments : media.value(),
                        tagsByEntry.value(entry.pk), batches[size_t(c)]);
        }
    });
    // In the rows' order, so a pass over the rows reads the file from its start to its end.
    for (SearchFormBatch& batch : batches)
        batch.keepIn(searchForms);
    for (std::shared_ptr<EntryListDTO>& row : built)
        rows.append(std::move(row));
}

// The rows of the entries in `scope`. With `onlyOneJournal`, none when several journals share the
// id (the newest rows of each would need merging).
std::optional<EntryRowBuilder::JournalRows> readRows(const std::shared_ptr<ModelContainer>& container,
                                                     const RowScope& scope, bool onlyOneJournal) {
    EntryRowBuilder::JournalRows result;
    try {
        ModelContext context(container);
        SqliteDatabase& db = context.database();
        // One read transaction: the queries see the same store.
        db.exec(QStringLiteral("BEGIN"));
        if (onlyOneJournal) {
            qint64 journals = 0;
            {
                auto stmt = db.prepare(journalsWithIdSql, false);
                stmt->bind(1, scope.journalText);
                if (stmt->step())
                    journals = stmt->columnInt(0);
            }
            if (journals > 1) {
                db.exec(QStringLiteral("COMMIT"));
                return std::nullopt;
            }
        }
        const AttachmentsByEntry attachmentsByEntry = readAttachments(db, scope);
        const TagNamesByEntry tagsByEntry = readTagNames(db, scope);
        // The entries are read and built a stretch at a time, so their bodies are never all in
        // memory at once; only the rows stay, and their search forms go to a file.
        const std::shared_ptr<SpilledTexts> searchForms = SpilledTexts::create();
        SharedTexts places;
        SharedTexts weathers;
        std::vector<StoredEntry> entries;
        entries.reserve(readStretch);
        auto stmt = scope.prepare(db, scope.queries.entries);
        for (bool more = true; more;) {
            entries.clear();
            while (entries.size() < readStretch && (more = stmt->step())) {
                StoredEntry entry;
                entry.pk = stmt->columnInt(0);
                entry.id = uuidAt(*stmt, 1);
                entry.title = ColumnCodec::readText(*stmt, 2);
                entry.bodyText = ColumnCodec::readText(*stmt, 3);
                entry.creationDate = ColumnCodec::readDate(*stmt, 4);
                entry.locationName = places.read(*stmt, 5);
                entry.weatherSummary = weathers.read(*stmt, 6);
                entries.push_back(std::move(entry));
            }
            buildRows(entries, attachmentsByEntry, tagsByEntry, searchForms, result.rows);
        }
        stmt.reset();
        db.exec(QStringLiteral("COMMIT"));
        result.rowByUuid = EntryRowBuilder::indexRows(result.rows);
        result.entryIndex.reserve(result.rows.size());
        for (const EntryListDTORef& row : std::as_const(result.rows))
            result.entryIndex.insert(row->uuid, row->id);
    } catch (const std::exception& error) {
        result.rows.clear();
        result.rowByUuid.clear();
        result.entryIndex.clear();
        result.failure = QString::fromUtf8(error.what());
    }
    return result;
}

} // namespace

namespace EntryRowBuilder {

JournalRows fetchEntryDTOs(const std::shared_ptr<ModelContainer>& container, const QUuid& journalID) {
    return *readRows(container, RowScope{allRows, ColumnCodec::uuidText(journalID), std::nullopt}, false);
}

std::optional<JournalRows> fetchNewestEntryDTOs(const std::shared_ptr<ModelContainer>& container,
                                                const QUuid& journalID, int count) {
    std::optional<JournalRows> rows =
        readRows(container, RowScope{newestRows, ColumnCodec::uuidText(journalID), count}, true);
    if (rows && rows->failure)
        return std::nullopt; // the full read tells of it
    return rows;
}

QHash<QUuid, EntryListDTORef> indexRows(const EntryListRows& rows) {
    QHash<QUuid, EntryListDTORef> index;
    index.reserve(rows.size());
    for (const EntryListDTORef& row : rows)
        if (!index.contains(row->uuid))
            index.insert(row->uuid, row); // the first row of an entry
    return index;
}

} // namespace EntryRowBuilder
