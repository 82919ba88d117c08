#include "importexport/DayOneExport.h"

#include "importexport/ImportExportError.h"
#include "importexport/JsonTextWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstring>

namespace {

const QString domain = QStringLiteral("DayOneExport");

[[noreturn]] void fail(const QString& path, const QString& problem) {
    throw ImportExportError(domain, 1,
                            QStringLiteral("The export could not be read: %1 %2.").arg(path, problem));
}

// Reads one field; absent and null hold no value, any other type than the field's fails.
class Reader {
public:
    Reader(const QJsonObject& object, QString path) : m_object(object), m_path(std::move(path)) {}

    QString pathOf(const QString& key) const { return m_path + QLatin1Char('.') + key; }
    QJsonValue value(const QString& key) const { return m_object.value(key); }
    static bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

    std::optional<QString> text(const QString& key) const {
        const QJsonValue v = value(key);
        if (isAbsent(v))
            return std::nullopt;
        if (!v.isString())
            fail(pathOf(key), QStringLiteral("is not text"));
        return v.toString();
    }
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

QString indexed(const QString& path, qsizetype index) {
    return QStringLiteral("%1[%2]").arg(path).arg(index);
}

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
        const QJsonObject object = list->at(i).toObject();
        const Reader item(object, path);
        media.push_back({item.text(QStringLiteral("md5")), item.text(QStringLiteral("identifier")),
                         item.text(QStringLiteral("type"))});
    }
    return media;
}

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
        audios.push_back({textOf(audio, "md5"), textOf(audio, "identifier"), type ? type : textOf(audio, "format")});
    }
    return audios;
}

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
    entry.pdfs = readMediaList(r, QStringLiteral("pdfs"));
    entry.audios = readAudios(object);
    return entry;
}

// Each record's keys in sorted order, as backups are written.

void putMedia(JsonTextWriter& json, const char* key,
              const std::optional<std::vector<DayOneRawMedia>>& media) {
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

DayOneExport DayOneExport::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw ImportExportError(
            domain, 1,
            QStringLiteral("The export could not be read: it is not JSON (%1 at byte %2).")
                .arg(error.errorString())
                .arg(error.offset));
    if (!document.isObject())
        fail(QStringLiteral("the document"), QStringLiteral("is not an object"));
    const QJsonObject root = document.object();
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    if (Reader::isAbsent(entries))
        fail(QStringLiteral("entries"), QStringLiteral("is missing"));
    if (!entries.isArray())
        fail(QStringLiteral("entries"), QStringLiteral("is not a list"));
    const QJsonArray list = entries.toArray();
    DayOneExport result;
    result.entries.reserve(static_cast<size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString path = indexed(QStringLiteral("entries"), i);
        const QJsonValue value = list.at(i);
        if (!value.isObject())
            fail(path, QStringLiteral("is not an object"));
        result.entries.push_back(readEntry(value.toObject(), path));
    }
    return result;
}

namespace {

// Just enough JSON to tell an export from other JSON without reading it all: a cursor that skips
// values it does not need and reads the few keys it does.
class JsonSkimmer {
public:
    JsonSkimmer(const char* data, qsizetype size) : m_at(data), m_end(data + size) {}

    bool take(char c) {
        skipSpace();
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        skipSpace();
        return m_at < m_end && *m_at == c;
    }
    // A string's raw bytes (escapes left as written); false when there is no string here.
    bool string(QByteArray* text = nullptr) {
        skipSpace();
        if (m_at >= m_end || *m_at != '"')
            return false;
        const char* start = ++m_at;
        while (m_at < m_end && *m_at != '"') {
            if (*m_at == '\\')
                ++m_at;
            ++m_at;
        }
        if (m_at >= m_end)
            return false;
        if (text)
            *text = QByteArray(start, m_at - start);
        ++m_at;
        return true;
    }
    // Skips one value of any kind; false when the text is not well formed there.
    bool skipValue() {
        skipSpace();
        if (m_at >= m_end)
            return false;
        if (*m_at == '"')
            return string();
        if (*m_at == '{' || *m_at == '[') {
            int depth = 0;
            while (m_at < m_end) {
                if (*m_at == '"') {
                    if (!string())
                        return false;
                    continue;
                }
                if (*m_at == '{' || *m_at == '[')
                    ++depth;
                else if ((*m_at == '}' || *m_at == ']') && --depth == 0) {
                    ++m_at;
                    return true;
                }
                ++m_at;
            }
            return false;
        }
        const char* start = m_at;
        while (m_at < m_end && !std::strchr(",}] \t\r\n", *m_at))
            ++m_at;
        return m_at > start;
    }

private:
    void skipSpace() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\r' || *m_at == '\n'))
            ++m_at;
    }

    const char* m_at;
    const char* m_end;
};

// Whether the entry object at the cursor names a "uuid" or a "text" (as text); the cursor ends
// after it.
bool entryLooksLikeRecord(JsonSkimmer& json, bool* wellFormed) {
    *wellFormed = false;
    if (!json.take('{')) {
        *wellFormed = json.skipValue();
        return false;
    }
    if (json.take('}')) {
        *wellFormed = true;
        return false;
    }
    bool found = false;
    do {
        QByteArray key;
        if (!json.string(&key) || !json.take(':'))
            return false;
        if ((key == "uuid" || key == "text") && json.peek('"'))
            found = true;
        if (!json.skipValue())
            return false;
    } while (json.take(','));
    *wellFormed = json.take('}');
    return found && *wellFormed;
}

} // namespace

bool DayOneExport::isExport(const QByteArray& json) {
    return isExport(json.constData(), json.size());
}

bool DayOneExport::isExport(const char* data, qsizetype size) {
    JsonSkimmer json(data, size);
    if (!json.take('{'))
        return false;
    bool sawEntries = false;
    bool emptyEntries = false;
    bool otherKeys = false;
    if (json.take('}'))
        return false;
    do {
        QByteArray key;
        if (!json.string(&key) || !json.take(':'))
            return false;
        if (key != "entries") {
            otherKeys = otherKeys || key != "metadata";
            if (!json.skipValue())
                return false;
            continue;
        }
        if (!json.take('['))
            return false;
        sawEntries = true;
        emptyEntries = json.take(']');
        if (emptyEntries)
            continue;
        // The first entry that names a record settles it; the rest is the reader's to decode.
        do {
            bool wellFormed = false;
            if (entryLooksLikeRecord(json, &wellFormed))
                return true;
            if (!wellFormed)
                return false;
        } while (json.take(','));
        if (!json.take(']'))
            return false;
        return false; // entries, none of them a record
    } while (json.take(','));
    return sawEntries && emptyEntries && !otherKeys && json.take('}');
}

QByteArray DayOneExport::toJson() const {
    // Text straight from the records: building Qt JSON values first would cost several times
    // the memory of a large journal.
    JsonTextWriter json(qsizetype(entries.size()) * 600);
    json.beginObject();
    json.key("entries");
    json.beginArray();
    for (const DayOneRawEntry& entry : entries)
        writeEntry(json, entry);
    json.endArray();
    json.endObject();
    return json.finish();
}
