/*
 * Converts between the JSON of a Day One export and plain records, and recognises such an export
 * cheaply. Decoding is strict for nearly all fields: a value of the wrong type throws an error
 * that names its path, while an absent or null one leaves the field without a value. Single
 * entries are decoded by entryFromJson, and fromJson gathers a whole export through
 * DayOneExportReader. Writing goes straight from the records to text with hand-ordered keys. The
 * recognition test builds no records; it walks the bytes with a JsonByteStream and stops as soon
 * as the answer is settled.
 */
#include "importexport/DayOneExport.h"

#include "importexport/DayOneExportReader.h"
#include "importexport/ImportExportError.h"
#include "importexport/JsonByteStream.h"
#include "importexport/JsonTextWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <limits>

namespace {

const QString domain = QStringLiteral("DayOneExport");

// Never returns, so the readers can go on after a type check as if the type were proven. A path
// "entries[3].tags[0]" with "is not text" reads "The export could not be read: entries[3].tags[0]
// is not text."
[[noreturn]] void fail(const QString& path, const QString& problem) {
    throw DayOneExport::misfit(path, problem);
}

// Reads one field; absent and null hold no value, any other type than the field's fails.
class Reader {
public:
    // Keeps a reference to the object, so the object must outlive the reader; the callers hold it
    // in a named local or parameter for that reason. The path is only used to word errors.
    Reader(const QJsonObject& object, QString path) : m_object(object), m_path(std::move(path)) {}

    QString pathOf(const QString& key) const { return m_path + QLatin1Char('.') + key; }
    QJsonValue value(const QString& key) const { return m_object.value(key); }
    // QJsonObject::value gives Undefined for a missing key, which is how absence is told from an
    // explicit null; both count as no value.
    static bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

    std::optional<QString> text(const QString& key) const {
        const QJsonValue v = value(key);
        if (isAbsent(v))
            return std::nullopt;
        if (!v.isString())
            fail(pathOf(key), QStringLiteral("is not text"));
        return v.toString();
    }
    // isDouble also holds for whole numbers, so 21 and 21.5 both pass, while the text "21" fails.
    std::optional<double> number(const QString& key) const {
        const QJsonValue v = value(key);
        if (isAbsent(v))
            return std::nullopt;
        if (!v.isDouble())
            fail(pathOf(key), QStringLiteral("is not a number"));
        return v.toDouble();
    }
    std::optional<bool> flag(const QString& key) const {
        const QJsonValue v = value(key);
        if (isAbsent(v))
            return std::nullopt;
        if (!v.isBool())
            fail(pathOf(key), QStringLiteral("is not a Boolean"));
        return v.toBool();
    }
    std::optional<QJsonObject> object(const QString& key) const {
        const QJsonValue v = value(key);
        if (isAbsent(v))
            return std::nullopt;
        if (!v.isObject())
            fail(pathOf(key), QStringLiteral("is not an object"));
        return v.toObject();
    }
    std::optional<QJsonArray> array(const QString& key) const {
        const QJsonValue v = value(key);
        if (isAbsent(v))
            return std::nullopt;
        if (!v.isArray())
            fail(pathOf(key), QStringLiteral("is not a list"));
        return v.toArray();
    }

private:
    const QJsonObject& m_object;
    QString m_path;
};

// The index counts from zero: "entries" and 3 give "entries[3]".
QString indexed(const QString& path, qsizetype index) {
    return QStringLiteral("%1[%2]").arg(path).arg(index);
}

// Keeps an absent list (none) apart from an empty one (an empty vector), a difference putMedia
// writes out again. One item that is not an object fails the whole entry, with a path such as
// "entries[0].photos[2]".
std::optional<std::vector<DayOneRawMedia>> readMediaList(const Reader& reader, const QString& key) {
    const auto list = reader.array(key);
    if (!list)
        return std::nullopt;
    std::vector<DayOneRawMedia> media;
    media.reserve(static_cast<size_t>(list->size()));
    for (qsizetype i = 0; i < list->size(); ++i) {
        const QString path = indexed(reader.pathOf(key), i);
        if (!list->at(i).isObject())
            fail(path, QStringLiteral("is not an object"));
        // The object needs a name of its own, because the reader on the next line only refers to
        // it.
        const QJsonObject object = list->at(i).toObject();
        const Reader item(object, path);
        media.push_back({item.text(QStringLiteral("md5")), item.text(QStringLiteral("identifier")),
                         item.text(QStringLiteral("type"))});
    }
    return media;
}

// Lenient where the other lists are strict, so it does without Reader and odd audio data cannot
// fail an entry. A value that is not a list counts as absent, items that are not objects are
// passed over, and a field that is not text is left without a value.
std::optional<std::vector<DayOneRawMedia>> readAudios(const QJsonObject& object) {
    const QJsonValue value = object.value(QStringLiteral("audios"));
    if (!value.isArray())
        return std::nullopt;
    const auto textOf = [](const QJsonObject& item, const char* key) -> std::optional<QString> {
        const QJsonValue v = item.value(QLatin1String(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    std::vector<DayOneRawMedia> audios;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject())
            continue;
        const QJsonObject audio = item.toObject();
        const auto type = textOf(audio, "type");
        // "format" stands in only when "type" is missing or not text: {"md5": "x", "format":
        // "m4a"} gives the type "m4a", and with both present "type" wins.
        audios.push_back(
            {textOf(audio, "md5"), textOf(audio, "identifier"), type ? type : textOf(audio, "format")});
    }
    return audios;
}

// Fields are read in a fixed order, and the first misfit ends the decoding, so an entry with
// several wrong fields reports just one of them. Nothing of a partly read entry gets out.
DayOneRawEntry readEntry(const QJsonObject& object, const QString& path) {
    const Reader r(object, path);
    DayOneRawEntry entry;
    entry.uuid = r.text(QStringLiteral("uuid"));
    entry.text = r.text(QStringLiteral("text"));
    entry.creationDate = r.text(QStringLiteral("creationDate"));
    entry.modifiedDate = r.text(QStringLiteral("modifiedDate"));
    entry.starred = r.flag(QStringLiteral("starred"));
    entry.isPinned = r.flag(QStringLiteral("isPinned"));
    entry.creationDeviceType = r.text(QStringLiteral("creationDeviceType"));
    // Tags are taken all or nothing: a single element that is not text, null included, fails the
    // entry. An empty list is stored as an empty list, not as none.
    if (const auto tags = r.array(QStringLiteral("tags"))) {
        QStringList names;
        names.reserve(tags->size());
        for (qsizetype i = 0; i < tags->size(); ++i) {
            if (!tags->at(i).isString())
                fail(indexed(r.pathOf(QStringLiteral("tags")), i), QStringLiteral("is not text"));
            names << tags->at(i).toString();
        }
        entry.tags = names;
    }
    if (const auto location = r.object(QStringLiteral("location"))) {
        // The nested reader extends the path, so a bad value is reported as, say,
        // "entries[3].location.latitude". The object it refers to lives until the end of this
        // block.
        const Reader l(*location, r.pathOf(QStringLiteral("location")));
        entry.location = DayOneRawLocation{
            l.number(QStringLiteral("latitude")),         l.number(QStringLiteral("longitude")),
            l.text(QStringLiteral("placeName")),          l.text(QStringLiteral("localityName")),
            l.text(QStringLiteral("administrativeArea")), l.text(QStringLiteral("country"))};
    }
    if (const auto weather = r.object(QStringLiteral("weather"))) {
        const Reader w(*weather, r.pathOf(QStringLiteral("weather")));
        entry.weather = DayOneRawWeather{w.number(QStringLiteral("temperatureCelsius")),
                                         w.text(QStringLiteral("conditionsDescription"))};
    }
    entry.photos = readMediaList(r, QStringLiteral("photos"));
    entry.videos = readMediaList(r, QStringLiteral("videos"));
    // Backups write "pdfs"; Day One writes "pdfAttachments" (whose "pdfName" and "fileSize" are
    // not needed: the file is found by its md5). Either, or both, are the entry's PDFs.
    entry.pdfs = readMediaList(r, QStringLiteral("pdfs"));
    if (auto attached = readMediaList(r, QStringLiteral("pdfAttachments"))) {
        // Two "pdfs" and one "pdfAttachments" give three, in that order, and nothing is merged if
        // the same file stands in both. With neither key the field stays none.
        if (entry.pdfs)
            entry.pdfs->insert(entry.pdfs->end(), attached->begin(), attached->end());
        else
            entry.pdfs = std::move(attached);
    }
    entry.audios = readAudios(object);
    return entry;
}

// Each record's keys in sorted order, as backups are written.

void putMedia(JsonTextWriter& json, const char* key,
              const std::optional<std::vector<DayOneRawMedia>>& media) {
    // None writes no key at all, while an empty list writes the key with an empty array, so
    // reading the text back gives the same distinction.
    if (!media)
        return;
    json.key(key);
    json.beginArray();
    for (const DayOneRawMedia& item : *media) {
        json.beginObject();
        json.field("identifier", item.identifier);
        json.field("md5", item.md5);
        json.field("type", item.type);
        json.endObject();
    }
    json.endArray();
}

// The order of the calls is the order in the output; nothing sorts the keys afterwards, so a new
// field has to be put at its alphabetical place by hand.
void writeEntry(JsonTextWriter& json, const DayOneRawEntry& entry) {
    json.beginObject();
    json.field("creationDate", entry.creationDate);
    json.field("creationDeviceType", entry.creationDeviceType);
    json.field("isPinned", entry.isPinned);
    if (const auto& l = entry.location) {
        json.key("location");
        json.beginObject();
        json.field("administrativeArea", l->administrativeArea);
        json.field("country", l->country);
        json.field("latitude", l->latitude);
        json.field("localityName", l->localityName);
        json.field("longitude", l->longitude);
        json.field("placeName", l->placeName);
        json.endObject();
    }
    json.field("modifiedDate", entry.modifiedDate);
    // PDFs that were read from "pdfAttachments" are written under "pdfs" too, since the record
    // holds them as one list.
    putMedia(json, "pdfs", entry.pdfs);
    putMedia(json, "photos", entry.photos);
    json.field("starred", entry.starred);
    if (entry.tags) {
        json.key("tags");
        json.beginArray();
        for (const QString& tag : *entry.tags)
            json.value(tag);
        json.endArray();
    }
    json.field("text", entry.text);
    json.field("uuid", entry.uuid);
    putMedia(json, "videos", entry.videos);
    if (const auto& w = entry.weather) {
        json.key("weather");
        json.beginObject();
        json.field("conditionsDescription", w->conditionsDescription);
        json.field("temperatureCelsius", w->temperatureCelsius);
        json.endObject();
    }
    json.endObject();
}

} // namespace

// Asks the reader for all its entries in one call, so the whole decoded export is in memory at
// once. Errors thrown on the way pass to the caller.
DayOneExport DayOneExport::fromJson(const QByteArray& json) {
    const auto reader = DayOneExportReader::fromBytes(json);
    DayOneExport result;
    result.entries = reader->entries(0, reader->count(), std::numeric_limits<qint64>::max());
    return result;
}

// Decodes the bytes of a single entry; the index and offset say where it stood in the export and
// serve only the error texts.
DayOneRawEntry DayOneExport::entryFromJson(const QByteArray& json, qint64 index, qint64 offset) {
    const QString path = indexed(QStringLiteral("entries"), index);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // The parser counts from the start of this entry, so the entry's own offset is added: an error
    // at byte 12 of an entry that begins at 1000 is reported at byte 1012.
    if (error.error != QJsonParseError::NoError)
        throw notJson(error.errorString(), offset + error.offset);
    // Well-formed JSON can still be the wrong kind of value, an array for example; that is a
    // misfit with a path rather than a syntax error.
    if (!document.isObject())
        fail(path, QStringLiteral("is not an object"));
    return readEntry(document.object(), path);
}

// Builds the error without throwing it; the caller throws. It shares its domain and code with
// misfit, so only the message tells the two apart.
ImportExportError DayOneExport::notJson(const QString& problem, qint64 offset) {
    return ImportExportError(domain, 1,
                             QStringLiteral("The export could not be read: it is not JSON (%1 at byte %2).")
                                 .arg(problem)
                                 .arg(offset));
}

ImportExportError DayOneExport::misfit(const QString& path, const QString& problem) {
    return ImportExportError(domain, 1,
                             QStringLiteral("The export could not be read: %1 %2.").arg(path, problem));
}
namespace {

// Whether the entry object at the cursor names a "uuid" or a "text" (as text); the cursor ends
// after it. Malformed when it is not a well-formed value.
bool entryLooksLikeRecord(JsonByteStream& json) {
    // A value that is not an object is still stepped over, so that the caller can look for the
    // next comma.
    if (!json.take('{')) {
        json.skipValue();
        return false;
    }
    if (json.take('}'))
        return false;
    bool found = false;
    do {
        const QByteArray key = json.rawString();
        json.expect(':', "a “:” is missing after a key");
        json.skipSpace();
        // Only a value that opens with a quote counts, so {"uuid": null} or {"text": 5} is not a
        // record. The space is skipped first to bring the value's first byte under the cursor.
        if ((key == "uuid" || key == "text") && json.peek() == '"')
            found = true;
        // Runs after a match as well, because the cursor has to end behind the whole object and
        // the object has to be well-formed up to its brace.
        json.skipValue();
    } while (json.take(','));
    json.expect('}', "a “,” or “}” is missing");
    return found;
}

} // namespace

bool DayOneExport::isExport(const QByteArray& json) {
    JsonByteStream stream(json);
    return isExport(stream);
}

// Answers true at the first record and looks no further, so damage behind that record goes
// unnoticed here. The cursor stays wherever the test ended; a caller that goes on with the same
// stream cannot count on its position.
bool DayOneExport::isExport(JsonByteStream& json) {
    try {
        if (!json.take('{') || json.take('}'))
            return false;
        bool sawEntries = false;
        bool emptyEntries = false;
        bool otherKeys = false;
        do {
            const QByteArray key = json.rawString();
            json.expect(':', "a “:” is missing after a key");
            if (key != "entries") {
                // Matters only for an empty list: {"metadata": {}, "entries": []} is accepted, but
                // {"version": 1, "entries": []} is not, as an empty "entries" alone says too
                // little beside unknown keys.
                otherKeys = otherKeys || key != "metadata";
                json.skipValue();
                continue;
            }
            if (!json.take('['))
                return false;
            sawEntries = true;
            emptyEntries = json.take(']');
            // In a do-while loop, continue goes to the condition, so the comma after the list is
            // still taken and the remaining keys are still looked at.
            if (emptyEntries)
                continue;
            // The first entry that names a record settles it; the rest is the reader's to decode.
            do {
                if (entryLooksLikeRecord(json))
                    return true;
            } while (json.take(','));
            return false; // entries, none of them a record
        } while (json.take(','));
        // Reached only when no entry was seen. The closing brace is required too, so an empty
        // export that breaks off is refused.
        return sawEntries && emptyEntries && !otherKeys && json.take('}');
    } catch (const JsonByteStream::Malformed&) {
        // Text that is not well-formed is an answer here, not an error; other exceptions pass
        // through.
        return false;
    }
}
QByteArray DayOneExport::toJson() const {
    // Text straight from the records: building Qt JSON values first would cost several times
    // the memory of a large journal.
    JsonTextWriter json(qsizetype(entries.size()) * 600);
    // The object holds the one key "entries", with the records in their stored order. Without
    // records the list is empty, which isExport accepts.
    json.beginObject();
    json.key("entries");
    json.beginArray();
    for (const DayOneRawEntry& entry : entries)
        writeEntry(json, entry);
    json.endArray();
    json.endObject();
    return json.finish();
}
