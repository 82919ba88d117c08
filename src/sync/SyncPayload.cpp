/*
 * Turns a SyncPayload into the JSON text that travels between peers and back into a payload.
 * Encoding walks the payload once and appends to a single buffer through JsonWriter, whose comma
 * flag is shared by its methods, so element() has to come before whatever goes into an array.
 * Decoding lets Qt parse the text, then reads members by name through ObjectReader, which carries
 * a path such as entries[3].title for its error messages. Both directions report trouble by
 * throwing SyncCodingError, so a caller gets a whole result or none. The member names are spelled
 * out once in the write functions and again in the read functions, and the two must stay in step.
 */
#include "sync/SyncPayload.h"

#include "store/LocalMediaManager.h"
#include "sync/SyncDateCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace {

// ---- Writing ---------------------------------------------------------------------------------

// Writes members in the order they are added, which QJsonObject (sorted keys) cannot do, and
// avoids building a DOM of the whole payload.
class JsonWriter {
public:
    // The document so far. It is public so that encoded() can reserve room before writing and take
    // the bytes at the end.
    QByteArray out;

    // A new object has no members yet, so the flag goes up and the first key() inside it writes no
    // comma.
    void beginObject() {
        out += '{';
        m_first = true;
    }
    // The closed object is itself something already written in its parent, so the flag drops and
    // the next sibling starts with a comma. This holds for an empty object too.
    void endObject() {
        out += '}';
        m_first = false;
    }
    void beginArray(const char* key) {
        // The parameter hides the method of the same name, hence the explicit this.
        this->key(key);
        out += '[';
        m_first = true;
    }
    void endArray() {
        out += ']';
        m_first = false;
    }
    // Before each element of an array.
    void element() {
        // For two tags a and b: beginArray raises the flag, so a gets no comma; bareString lowers
        // it after a, so the comma goes in before b.
        if (!m_first)
            out += ',';
        // Nothing of the new element is written yet. Whatever writes the element leaves the flag
        // lowered (endObject, bareString, bareUuid), which is what makes the next call here add
        // its comma.
        m_first = true;
    }

    void string(const char* key, const QString& value) {
        this->key(key);
        quoted(value);
    }
    // An absent value leaves out the whole member instead of writing null. key() is not reached,
    // so the comma flag stays right for the member that follows. The optional forms of uuid, date
    // and number work the same way.
    void string(const char* key, const std::optional<QString>& value) {
        if (value)
            string(key, *value);
    }
    void bareString(const QString& value) {
        element();
        quoted(value);
        m_first = false;
    }
    // Upper case without braces, 36 characters, which is a form uuidFromText accepts.
    void uuid(const char* key, const QUuid& value) {
        this->key(key);
        out += '"';
        out += value.toByteArray(QUuid::WithoutBraces).toUpper();
        out += '"';
    }
    void uuid(const char* key, const std::optional<QUuid>& value) {
        if (value)
            uuid(key, *value);
    }
    void bareUuid(const QUuid& value) {
        element();
        out += '"';
        out += value.toByteArray(QUuid::WithoutBraces).toUpper();
        out += '"';
        m_first = false;
    }
    // The instant goes out as milliseconds since the epoch, so the time zone held by the QDateTime
    // does not survive the trip.
    void date(const char* key, const QDateTime& value) {
        this->key(key);
        out += '"';
        SyncDateCoding::appendFormatted(out, value.toMSecsSinceEpoch());
        out += '"';
    }
    void date(const char* key, const std::optional<QDateTime>& value) {
        if (value)
            date(key, *value);
    }
    void boolean(const char* key, bool value) {
        this->key(key);
        out += value ? "true" : "false";
    }
    void integer(const char* key, qint64 value) {
        this->key(key);
        out += QByteArray::number(value);
    }
    void number(const char* key, const std::optional<double>& value) {
        if (!value)
            return;
        // Infinity or NaN would come out as bare words that no JSON parser has to take, so the
        // whole encoding is given up instead.
        if (!std::isfinite(*value))
            throw SyncCodingError(
                QStringLiteral("Cannot write %1 = %2: JSON has no form for a number that is "
                               "not finite")
                    .arg(QLatin1String(key), QString::number(*value)));
        this->key(key);
        // The shortest digits that read back as the same double: 0.1 is written as 0.1, not as a
        // long row of digits, and nothing is lost in a round trip.
        out += QByteArray::number(*value, 'g', QLocale::FloatingPointShortest);
    }

private:
    // Starts a member: the comma if something precedes it in this object, then the quoted name and
    // the colon. The name is copied without escaping, so it must be plain ASCII with no quote or
    // backslash; the callers pass literals.
    void key(const char* name) {
        if (!m_first)
            out += ',';
        m_first = false;
        out += '"';
        out += name;
        out += "\":";
    }
    // Writes a JSON string in UTF-8. Bytes gather in a run that is copied in one go when a byte
    // needing an escape turns up. For a"b the run a is copied, then the escaped quote, and a new
    // run starts at b.
    void quoted(const QString& value) {
        static const char hex[] = "0123456789abcdef";
        out += '"';
        const QByteArray utf8 = value.toUtf8();
        const char* p = utf8.constData();
        const char* const end = p + utf8.size();
        const char* run = p; // characters that need no escape are copied in runs
        for (; p < end; ++p) {
            // The cast matters for text beyond ASCII: the UTF-8 bytes of é are C3 and A9, which a
            // signed char would hold as negative numbers, and the test below would then take them
            // for control characters.
            const auto u = static_cast<unsigned char>(*p);
            if (u >= 0x20 && u != '"' && u != '\\')
                continue;
            out.append(run, p - run);
            // The byte being escaped belongs to no run, so the next one starts just after it.
            run = p + 1;
            switch (u) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 0xF]};
                out.append(escape, sizeof escape);
            }
            }
        }
        // The rest after the last escape, which is the entire text when nothing needed one.
        out.append(run, end - run);
        out += '"';
    }

    // True while nothing has been written yet at the current spot, so no comma is due. One flag
    // serves all nesting levels, because closing an inner object or array always leaves its parent
    // non-empty.
    bool m_first = true;
};

void writeJournal(JsonWriter& w, const SyncJournalDTO& j) {
    w.element();
    w.beginObject();
    w.uuid("id", j.id);
    w.string("name", j.name);
    w.string("colorHex", j.colorHex);
    w.string("iconName", j.iconName);
    w.integer("sortOrder", j.sortOrder);
    w.date("creationDate", j.creationDate);
    w.endObject();
}

// Writes one element of the entries array. Absent optional members are left out, but tagNames is
// written even when empty, since readEntry requires it.
void writeEntry(JsonWriter& w, const SyncEntryDTO& e) {
    w.element();
    w.beginObject();
    w.uuid("id", e.id);
    w.string("title", e.title);
    w.string("bodyText", e.bodyText);
    w.date("creationDate", e.creationDate);
    w.date("modifiedDate", e.modifiedDate);
    w.date("trashedDate", e.trashedDate);
    w.string("previewSnippet", e.previewSnippet);
    w.boolean("isStarred", e.isStarred);
    w.boolean("isPinned", e.isPinned);
    w.string("weatherSummary", e.weatherSummary);
    w.string("deviceInfo", e.deviceInfo);
    w.number("latitude", e.latitude);
    w.number("longitude", e.longitude);
    w.string("locationName", e.locationName);
    w.string("moodRaw", e.moodRaw);
    w.uuid("journalID", e.journalID);
    w.beginArray("tagNames");
    for (const QString& name : e.tagNames)
        w.bareString(name);
    w.endArray();
    w.endObject();
}

void writeAttachment(JsonWriter& w, const SyncAttachmentDTO& a) {
    w.element();
    w.beginObject();
    w.uuid("id", a.id);
    w.string("typeRaw", a.typeRaw);
    w.string("filename", a.filename);
    w.date("creationDate", a.creationDate);
    w.uuid("entryID", a.entryID);
    w.endObject();
}

// Keeps "no list" and "empty list" apart: the first leaves the member out, the second writes [].
// readIds restores the same difference.
void writeIds(JsonWriter& w, const char* key, const std::optional<QList<QUuid>>& ids) {
    if (!ids)
        return;
    w.beginArray(key);
    for (const QUuid& id : *ids)
        w.bareUuid(id);
    w.endArray();
}

// ---- Reading ---------------------------------------------------------------------------------

QString typeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Being noreturn, it lets callers use the value right after their kind check without a branch for
// the failure.
[[noreturn]] void mismatch(const QString& path, const char* expected, const QJsonValue& found) {
    throw SyncCodingError(QStringLiteral("Type mismatch at %1: expected %2, found %3")
                              .arg(path, QLatin1String(expected), typeName(found)));
}

// The canonical 36-character form, either letter case; QUuid alone also takes braces and
// other shapes the wire does not allow.
std::optional<QUuid> uuidFromText(const QString& text) {
    // A braced UUID has 38 characters and stops here.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text.at(i).unicode();
        // The dashes split the text into groups of 8, 4, 4, 4 and 12 digits, which puts them at 8,
        // 13, 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-'
                 : !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    // QUuid reports text it cannot read by returning a null id rather than an error, so the shape
    // is settled before this call.
    return QUuid::fromString(text);
}

// Keeps an error message short however long the peer's text is: 100 characters become the first 80
// and an ellipsis.
QString quotedForMessage(const QString& text) {
    return QLatin1Char('"') + (text.size() > 80 ? text.left(80) + QStringLiteral("…") : text) +
           QLatin1Char('"');
}

QUuid uuidValue(const QJsonValue& value, const QString& path) {
    if (!value.isString())
        mismatch(path, "a UUID string", value);
    const auto id = uuidFromText(value.toString());
    if (!id)
        throw SyncCodingError(
            QStringLiteral("Invalid UUID at %1: %2").arg(path, quotedForMessage(value.toString())));
    return *id;
}

// The path appears only when the value is not a string at all; a string that does not parse is
// reported by its own text.
QDateTime dateValue(const QJsonValue& value, const QString& path) {
    if (!value.isString())
        mismatch(path, "a date string", value);
    const QString text = value.toString();
    const auto date = SyncDateCoding::parse(text);
    if (!date)
        throw SyncCodingError(QStringLiteral("Invalid date: ") + text);
    return *date;
}

QString stringValue(const QJsonValue& value, const QString& path) {
    if (!value.isString())
        mismatch(path, "a string", value);
    return value.toString();
}

// Checked access to one JSON object. The required readers throw when a member is missing or null,
// the optional ones return none for both, and either kind throws when a value is present but of
// the wrong kind.
class ObjectReader {
public:
    // An empty path stands for the top level of the document, which needs a name of its own in the
    // message.
    ObjectReader(const QJsonValue& value, QString path) : m_path(std::move(path)) {
        if (!value.isObject())
            mismatch(m_path.isEmpty() ? QStringLiteral("the top level") : m_path, "an object", value);
        m_object = value.toObject();
    }

    // Inside entries[3] the key title gives entries[3].title; at the top level the key stands
    // alone.
    QString memberPath(const char* key) const {
        return m_path.isEmpty() ? QString::fromLatin1(key) : m_path + QLatin1Char('.') + QLatin1String(key);
    }

    // Present and not null, or none.
    std::optional<QJsonValue> optional(const char* key) const {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return value;
    }
    // Missing and null are told apart only for the message; both end the decoding.
    QJsonValue required(const char* key) const {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            throw SyncCodingError(QStringLiteral("Missing member %1").arg(memberPath(key)));
        if (value.isNull())
            throw SyncCodingError(QStringLiteral("Member %1 is null").arg(memberPath(key)));
        return value;
    }

    QString string(const char* key) const { return stringValue(required(key), memberPath(key)); }
    std::optional<QString> optionalString(const char* key) const {
        const auto value = optional(key);
        return value ? std::optional(stringValue(*value, memberPath(key))) : std::nullopt;
    }
    bool boolean(const char* key) const {
        const QJsonValue value = required(key);
        if (!value.isBool())
            mismatch(memberPath(key), "a boolean", value);
        return value.toBool();
    }
    std::optional<bool> optionalBoolean(const char* key) const {
        const auto value = optional(key);
        if (!value)
            return std::nullopt;
        if (!value->isBool())
            mismatch(memberPath(key), "a boolean", *value);
        return value->toBool();
    }
    qint64 integer(const char* key) const {
        const QJsonValue value = required(key);
        if (!value.isDouble())
            mismatch(memberPath(key), "an integer", value);
        // Qt keeps integral numbers that fit in 64 bits as integers; anything else (a fraction, a
        // number beyond the range) does not fit the field.
        const QVariant number = value.toVariant();
        // The number 3 arrives as a LongLong and passes, 2.5 arrives as a Double and is refused.
        // QJsonValue::toInteger would hide that case by returning its default value.
        if (number.typeId() != QMetaType::LongLong)
            throw SyncCodingError(
                QStringLiteral("Number at %1 does not fit a 64-bit integer").arg(memberPath(key)));
        return number.toLongLong();
    }
    std::optional<double> optionalNumber(const char* key) const {
        const auto value = optional(key);
        if (!value)
            return std::nullopt;
        if (!value->isDouble())
            mismatch(memberPath(key), "a number", *value);
        const double number = value->toDouble();
        // The same rule JsonWriter::number keeps, so a number accepted here can be written again.
        if (!std::isfinite(number))
            throw SyncCodingError(QStringLiteral("Number at %1 is not finite").arg(memberPath(key)));
        return number;
    }
    QUuid uuid(const char* key) const { return uuidValue(required(key), memberPath(key)); }
    std::optional<QUuid> optionalUuid(const char* key) const {
        const auto value = optional(key);
        return value ? std::optional(uuidValue(*value, memberPath(key))) : std::nullopt;
    }
    QDateTime date(const char* key) const { return dateValue(required(key), memberPath(key)); }
    std::optional<QDateTime> optionalDate(const char* key) const {
        const auto value = optional(key);
        return value ? std::optional(dateValue(*value, memberPath(key))) : std::nullopt;
    }
    QJsonArray array(const char* key) const { return arrayValue(required(key), key); }
    std::optional<QJsonArray> optionalArray(const char* key) const {
        const auto value = optional(key);
        return value ? std::optional(arrayValue(*value, key)) : std::nullopt;
    }

private:
    // Takes a value already fetched, so that array() and optionalArray() differ only in how they
    // treat a missing member.
    QJsonArray arrayValue(const QJsonValue& value, const char* key) const {
        if (!value.isArray())
            mismatch(memberPath(key), "an array", value);
        return value.toArray();
    }

    QJsonObject m_object;
    QString m_path;
};

// Element 3 of entries is named entries[3]; ObjectReader then extends that with the member name.
QString elementPath(const char* key, qsizetype index) {
    return QStringLiteral("%1[%2]").arg(QLatin1String(key)).arg(index);
}

SyncJournalDTO readJournal(const QJsonValue& value, const QString& path) {
    const ObjectReader r(value, path);
    SyncJournalDTO j;
    j.id = r.uuid("id");
    j.name = r.string("name");
    j.colorHex = r.string("colorHex");
    j.iconName = r.optionalString("iconName");
    j.sortOrder = r.integer("sortOrder");
    j.creationDate = r.date("creationDate");
    return j;
}

SyncEntryDTO readEntry(const QJsonValue& value, const QString& path) {
    const ObjectReader r(value, path);
    SyncEntryDTO e;
    e.id = r.uuid("id");
    e.title = r.string("title");
    e.bodyText = r.string("bodyText");
    e.creationDate = r.date("creationDate");
    e.modifiedDate = r.optionalDate("modifiedDate");
    e.trashedDate = r.optionalDate("trashedDate");
    e.previewSnippet = r.optionalString("previewSnippet");
    e.isStarred = r.boolean("isStarred");
    e.isPinned = r.boolean("isPinned");
    e.weatherSummary = r.optionalString("weatherSummary");
    e.deviceInfo = r.optionalString("deviceInfo");
    e.latitude = r.optionalNumber("latitude");
    e.longitude = r.optionalNumber("longitude");
    e.locationName = r.optionalString("locationName");
    e.moodRaw = r.optionalString("moodRaw");
    e.journalID = r.optionalUuid("journalID");
    const QJsonArray names = r.array("tagNames");
    e.tagNames.reserve(names.size());
    // The index is added to the member's own path, so a bad first tag of the third entry is
    // reported at entries[2].tagNames[0].
    for (qsizetype i = 0; i < names.size(); ++i)
        e.tagNames.append(stringValue(names.at(i), r.memberPath("tagNames") + QStringLiteral("[%1]").arg(i)));
    return e;
}

SyncAttachmentDTO readAttachment(const QJsonValue& value, const QString& path) {
    const ObjectReader r(value, path);
    SyncAttachmentDTO a;
    a.id = r.uuid("id");
    a.typeRaw = r.string("typeRaw");
    a.filename = r.string("filename");
    // The name later becomes a path in the media folder; an empty one names no file at all.
    if (!a.filename.isEmpty() && !LocalMediaManager::isSafeFileName(a.filename))
        throw SyncCodingError(QStringLiteral("Invalid file name at %1: %2")
                                  .arg(r.memberPath("filename"), quotedForMessage(a.filename)));
    a.creationDate = r.date("creationDate");
    a.entryID = r.optionalUuid("entryID");
    return a;
}

// None when the member is missing or null, an empty list for []. One malformed id fails the whole
// list.
std::optional<QList<QUuid>> readIds(const ObjectReader& r, const char* key) {
    const auto array = r.optionalArray(key);
    if (!array)
        return std::nullopt;
    QList<QUuid> ids;
    ids.reserve(array->size());
    for (qsizetype i = 0; i < array->size(); ++i)
        ids.append(uuidValue(array->at(i), elementPath(key, i)));
    return ids;
}

// Reads a required array by calling read with each element and its path. An empty array gives an
// empty list; an exception from read passes through and the partly filled list is dropped.
template <class T, class Read> QList<T> readList(const ObjectReader& r, const char* key, Read read) {
    const QJsonArray array = r.array(key);
    QList<T> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        list.append(read(array.at(i), elementPath(key, i)));
    return list;
}

// Room for the whole document at once: growing a buffer of many megabytes step by step copies
// it again and again. Exact for ASCII text; other text may still need one or two steps more.
qsizetype estimatedSize(const SyncPayload& payload) {
    // The 24 covers the key, colon, quotes and comma of an optional member: for previewSnippet
    // those take 20 characters. An absent member costs nothing, as the writer leaves it out.
    const auto text = [](const std::optional<QString>& value) { return value ? value->size() + 24 : 0; };
    qsizetype size =
        512 + (payload.journals.size() + payload.attachments.size()) * 320 + payload.tags.size() * 32;
    for (const SyncJournalDTO& journal : payload.journals)
        size += journal.name.size() + text(journal.iconName);
    for (const SyncAttachmentDTO& attachment : payload.attachments)
        size += attachment.filename.size() + attachment.typeRaw.size();
    for (const SyncTagDTO& tag : payload.tags)
        size += tag.name.size();
    for (const SyncEntryDTO& entry : payload.entries) {
        // 640 stands for the parts of an entry that are not measured: keys, ids, dates, flags and
        // coordinates. The sizes added to it count UTF-16 units, not the UTF-8 bytes finally
        // written.
        size += 640 + entry.title.size() + entry.bodyText.size() + text(entry.previewSnippet) +
                text(entry.weatherSummary) + text(entry.deviceInfo) + text(entry.locationName) +
                text(entry.moodRaw);
        // Two quotes and a comma for each tag name.
        for (const QString& name : entry.tagNames)
            size += name.size() + 3;
    }
    // An eighth on top, so 8000 becomes 9000, leaves some room for escapes and for characters of
    // several bytes. A low estimate costs only a reallocation, as the buffer still grows by
    // itself.
    return size + size / 8;
}

} // namespace

// The members go out in the fixed order of the calls below. Throws SyncCodingError when an entry
// has a latitude or longitude that is not finite; the unfinished text is then discarded with the
// writer.
QByteArray SyncPayload::encoded() const {
    JsonWriter w;
    w.out.reserve(estimatedSize(*this));
    w.beginObject();
    w.date("serverTimestamp", serverTimestamp);
    w.beginArray("journals");
    for (const SyncJournalDTO& journal : journals)
        writeJournal(w, journal);
    w.endArray();
    writeIds(w, "deletedJournalIDs", deletedJournalIDs);
    w.date("lastSyncTimestamp", lastSyncTimestamp);
    // An unset flag is left out rather than written as false, so the reader gets none back and not
    // a decision.
    if (forceDelete)
        w.boolean("forceDelete", *forceDelete);
    w.beginArray("entries");
    for (const SyncEntryDTO& entry : entries)
        writeEntry(w, entry);
    w.endArray();
    w.beginArray("attachments");
    for (const SyncAttachmentDTO& attachment : attachments)
        writeAttachment(w, attachment);
    w.endArray();
    w.beginArray("tags");
    for (const SyncTagDTO& tag : tags) {
        w.element();
        w.beginObject();
        w.string("name", tag.name);
        w.endObject();
    }
    w.endArray();
    writeIds(w, "deletedAttachmentIDs", deletedAttachmentIDs);
    w.endObject();
    // The buffer is a member of w, so a plain return would copy the QByteArray object instead of
    // moving it.
    return std::move(w.out);
}

// Members are looked up by name, so their order in the text does not matter and names not asked
// for are ignored. The first problem met throws, and the caller then gets no payload at all.
SyncPayload SyncPayload::decoded(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw SyncCodingError(QStringLiteral("The data is not valid JSON (%1 at offset %2)")
                                  .arg(error.errorString())
                                  .arg(error.offset));
    if (!document.isObject())
        throw SyncCodingError(
            QStringLiteral("Type mismatch at the top level: expected an object, found %1")
                .arg(document.isArray() ? QStringLiteral("an array") : QStringLiteral("nothing")));
    // The empty path makes the members below appear under their bare names in messages.
    const ObjectReader r(document.object(), QString());
    SyncPayload payload;
    payload.serverTimestamp = r.date("serverTimestamp");
    payload.journals = readList<SyncJournalDTO>(r, "journals", readJournal);
    payload.deletedJournalIDs = readIds(r, "deletedJournalIDs");
    payload.lastSyncTimestamp = r.optionalDate("lastSyncTimestamp");
    payload.forceDelete = r.optionalBoolean("forceDelete");
    payload.entries = readList<SyncEntryDTO>(r, "entries", readEntry);
    payload.attachments = readList<SyncAttachmentDTO>(r, "attachments", readAttachment);
    // A tag is an object with a single member, so a temporary reader is enough; a missing name is
    // reported as tags[0].name.
    payload.tags = readList<SyncTagDTO>(r, "tags", [](const QJsonValue& value, const QString& path) {
        return SyncTagDTO{ObjectReader(value, path).string("name")};
    });
    payload.deletedAttachmentIDs = readIds(r, "deletedAttachmentIDs");
    return payload;
}
