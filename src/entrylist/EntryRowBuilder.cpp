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

#include <exception>

namespace {

// The live entries of the journal(s) with this id, newest first; ties as a fetch sorted by
// creationDate descending orders them (the later row first).
const QString liveEntriesOfJournal =
    QStringLiteral("SELECT e.pk FROM JournalEntry e WHERE e.trashedDate IS NULL"
                   " AND e.journal IN (SELECT pk FROM Journal WHERE id = ?1)");

const QString entriesSql = QStringLiteral(
    "SELECT e.pk, e.id, e.title, e.bodyText, e.creationDate, e.locationName, e.weatherSummary"
    " FROM JournalEntry e WHERE e.trashedDate IS NULL AND e.journal IN (SELECT pk FROM Journal WHERE id = ?1)"
    " ORDER BY e.creationDate DESC, e.pk DESC");

// In the order an entry's media relationship yields them: by record.
const QString attachmentsSql =
    QStringLiteral("SELECT a.entry, a.id, a.typeRaw, a.filename FROM Attachment a WHERE a.entry IN (") +
    liveEntriesOfJournal + QStringLiteral(") ORDER BY a.entry, a.pk");

// In the order an entry's tag relationship yields them: by link. Names are read once per tag.
const QString tagLinksSql =
    QStringLiteral("SELECT l.entry, l.tag FROM JournalEntry_tags l WHERE l.entry IN (") +
    liveEntriesOfJournal + QStringLiteral(") ORDER BY l.rowid");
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

AttachmentsByEntry readAttachments(SqliteDatabase& db, const QString& journalText) {
    AttachmentsByEntry byEntry;
    QHash<QByteArray, QString> types;
    auto stmt = db.prepare(attachmentsSql, false);
    stmt->bind(1, journalText);
    while (stmt->step())
        byEntry[stmt->columnInt(0)].push_back(
            {uuidAt(*stmt, 1), typeRawAt(*stmt, 2, types), ColumnCodec::readText(*stmt, 3)});
    return byEntry;
}

TagNamesByEntry readTagNames(SqliteDatabase& db, const QString& journalText) {
    QHash<qint64, QString> names;
    {
        auto stmt = db.prepare(tagNamesSql, false);
        while (stmt->step())
            names.insert(stmt->columnInt(0), ColumnCodec::readText(*stmt, 1));
    }
    TagNamesByEntry byEntry;
    auto stmt = db.prepare(tagLinksSql, false);
    stmt->bind(1, journalText);
    while (stmt->step()) {
        const auto name = names.constFind(stmt->columnInt(1));
        if (name != names.cend())
            byEntry[stmt->columnInt(0)] << name.value();
    }
    return byEntry;
}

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

EntryListDTORef makeRow(const PersistentIdentifier& id, const QUuid& uuid, const QString& title,
                        const QString& bodyText, const QDateTime& creationDate,
                        const std::optional<QString>& locationName,
                        const std::optional<QString>& weatherSummary,
                        const std::vector<EntryRowBuilder::AttachmentFacts>& attachments,
                        QStringList tagNames) {
    auto row = std::make_shared<EntryListDTO>();
    row->id = id;
    row->uuid = uuid;
    row->title = title;
    row->creationDate = creationDate;
    row->previewSnippet = makePreviewSnippet(bodyText);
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
    row->searchTitle = TextFolding::searchForm(row->title);
    row->searchSnippet = TextFolding::searchForm(row->previewSnippet);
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
    return makeRow(entry.persistentModelID(), entry.id(), entry.title(), entry.bodyText(),
                   entry.creationDate(), entry.locationName(), entry.weatherSummary(), attachments,
                   std::move(tagNames));
}

JournalRows fetchEntryDTOs(const std::shared_ptr<ModelContainer>& container, const QUuid& journalID) {
    JournalRows result;
    const QString journalText = ColumnCodec::uuidText(journalID);
    try {
        ModelContext context(container);
        SqliteDatabase& db = context.database();
        // One read transaction: the three queries see the same store.
        db.exec(QStringLiteral("BEGIN"));
        std::vector<StoredEntry> entries;
        {
            auto stmt = db.prepare(entriesSql, false);
            stmt->bind(1, journalText);
            while (stmt->step()) {
                StoredEntry entry;
                entry.pk = stmt->columnInt(0);
                entry.id = uuidAt(*stmt, 1);
                entry.title = ColumnCodec::readText(*stmt, 2);
                entry.bodyText = ColumnCodec::readText(*stmt, 3);
                entry.creationDate = ColumnCodec::readDate(*stmt, 4);
                entry.locationName = ColumnCodec::readOptionalText(*stmt, 5);
                entry.weatherSummary = ColumnCodec::readOptionalText(*stmt, 6);
                entries.push_back(std::move(entry));
            }
        }
        const AttachmentsByEntry attachmentsByEntry = readAttachments(db, journalText);
        const TagNamesByEntry tagsByEntry = readTagNames(db, journalText);
        db.exec(QStringLiteral("COMMIT"));

        // The snippet and word count are most of the work: shared out over the pool's threads.
        static const std::vector<AttachmentFacts> noAttachments;
        std::vector<EntryListDTORef> rows(entries.size());
        constexpr size_t chunk = 256;
        std::vector<std::pair<size_t, size_t>> chunks;
        for (size_t start = 0; start < entries.size(); start += chunk)
            chunks.emplace_back(start, std::min(entries.size(), start + chunk));
        BackgroundWork::forEach(qsizetype(chunks.size()), [&](qsizetype c) {
            const auto [first, last] = chunks[size_t(c)];
            for (size_t i = first; i < last; ++i) {
                const StoredEntry& entry = entries[i];
                const auto media = attachmentsByEntry.constFind(entry.pk);
                rows[i] =
                    makeRow(PersistentIdentifier{EntityKind::JournalEntry, entry.pk}, entry.id, entry.title,
                            entry.bodyText, entry.creationDate, entry.locationName, entry.weatherSummary,
                            media == attachmentsByEntry.cend() ? noAttachments : media.value(),
                            tagsByEntry.value(entry.pk));
            }
        });
        result.rows.reserve(qsizetype(rows.size()));
        for (EntryListDTORef& row : rows)
            result.rows.append(std::move(row));
        result.rowByUuid = indexRows(result.rows);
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

QHash<QUuid, EntryListDTORef> indexRows(const EntryListRows& rows) {
    QHash<QUuid, EntryListDTORef> index;
    index.reserve(rows.size());
    for (const EntryListDTORef& row : rows)
        if (!index.contains(row->uuid))
            index.insert(row->uuid, row); // the first row of an entry
    return index;
}

} // namespace EntryRowBuilder
