/*
 * Turns a journal's sidecar data into JSON text and back. Reading runs from readFromFolder through
 * fromJson, which hands each element of "entryDetails" to readDetails; writing runs from toJson
 * through writeDetails. Reading is strict about the name, the colour and the moods, where a wrong
 * shape rejects the whole sidecar, and lenient about the rest, where a wrong shape only loses that
 * value. Both directions keep the position of an entry's details, since details are paired with
 * entry records by order.
 */
#include "importexport/QuillnestExportMetadata.h"

#include "importexport/JsonTextWriter.h"
#include "store/MediaCopy.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// A missing key, a null and a number all come back as no value, while an empty string is kept as a
// value, so "present but empty" stays distinct from "absent".
std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<double> optionalNumber(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// Only "uuid" is required, because without it the pairing with the entry record cannot be checked.
// Any other field of the wrong type just reads as absent.
std::optional<QuillnestEntryDetails> readDetails(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto uuid = optionalText(o, QStringLiteral("uuid"));
    if (!uuid)
        return std::nullopt;
    QuillnestEntryDetails details;
    details.uuid = *uuid;
    details.title = optionalText(o, QStringLiteral("title"));
    details.originalUUID = optionalText(o, QStringLiteral("originalUUID"));
    details.trashedDate = optionalText(o, QStringLiteral("trashedDate"));
    details.moodRaw = optionalText(o, QStringLiteral("moodRaw"));
    details.latitude = optionalNumber(o, QStringLiteral("latitude"));
    details.longitude = optionalNumber(o, QStringLiteral("longitude"));
    details.locationName = optionalText(o, QStringLiteral("locationName"));
    // toArray() gives an empty array when "media" is missing or no array, so such an entry simply
    // has no media. An item that is no object becomes an empty one and is dropped by the check
    // below; the remaining items keep their order.
    for (const QJsonValue& item : o.value(QStringLiteral("media")).toArray()) {
        const QJsonObject m = item.toObject();
        const auto identifier = optionalText(m, QStringLiteral("identifier"));
        const auto filename = optionalText(m, QStringLiteral("filename"));
        const auto typeRaw = optionalText(m, QStringLiteral("typeRaw"));
        if (!identifier || !filename || !typeRaw)
            continue;
        details.media.push_back(
            {*identifier, *filename, *typeRaw, optionalText(m, QStringLiteral("creationDate"))});
    }
    return details;
}

// Keys in sorted order, as backups are written.
void writeDetails(JsonTextWriter& json, const QuillnestEntryDetails& details) {
    // The sorted order is made by hand, by the order of these calls: a new field has to go in at
    // its alphabetical place.
    json.beginObject();
    // A coordinate JSON cannot hold is left out rather than failing the whole backup.
    auto finite = [](const std::optional<double>& v) { return v && std::isfinite(*v) ? v : std::nullopt; };
    json.field("latitude", finite(details.latitude));
    json.field("locationName", details.locationName);
    json.field("longitude", finite(details.longitude));
    // An empty list is left out, and readDetails gives an empty list for a missing key, so nothing
    // is lost.
    if (!details.media.empty()) {
        json.key("media");
        json.beginArray();
        for (const QuillnestMediaDetails& item : details.media) {
            json.beginObject();
            json.field("creationDate", item.creationDate);
            json.field("filename", std::optional(item.filename));
            json.field("identifier", std::optional(item.identifier));
            json.field("typeRaw", std::optional(item.typeRaw));
            json.endObject();
        }
        json.endArray();
    }
    json.field("moodRaw", details.moodRaw);
    json.field("originalUUID", details.originalUUID);
    json.field("title", details.title);
    json.field("trashedDate", details.trashedDate);
    json.field("uuid", std::optional(details.uuid));
    json.endObject();
}

} // namespace

std::optional<QuillnestExportMetadata> QuillnestExportMetadata::fromJson(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Bytes that do not parse give a null document, so this one test turns away both broken JSON
    // and a top level that is an array.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const auto name = optionalText(root, QStringLiteral("journalName"));
    const auto color = optionalText(root, QStringLiteral("colorHex"));
    if (!name || !color)
        return std::nullopt;
    QuillnestExportMetadata metadata;
    metadata.journalName = *name;
    metadata.colorHex = *color;
    const QJsonValue moods = root.value(QStringLiteral("entryMoods"));
    // Missing or null leaves entryMoods unset, whereas {} gives a map that is set but empty;
    // toJson keeps the two apart.
    if (!moods.isUndefined() && !moods.isNull()) {
        if (!moods.isObject())
            return std::nullopt;
        QHash<QString, QString> map;
        const QJsonObject object = moods.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            map.insert(it.key(), it.value().toString());
        }
        metadata.entryMoods = map;
    }
    metadata.iconName = optionalText(root, QStringLiteral("iconName"));
    const QJsonValue details = root.value(QStringLiteral("entryDetails"));
    if (details.isArray()) {
        std::vector<std::optional<QuillnestEntryDetails>> list;
        // An element that does not decode is still pushed, as an empty one, so later elements keep
        // their index: [good, 7, good] gives three elements with the middle one empty.
        for (const QJsonValue& item : details.toArray())
            list.push_back(readDetails(item));
        metadata.entryDetails = std::move(list);
    }
    return metadata;
}

std::optional<QuillnestExportMetadata> QuillnestExportMetadata::readFromFolder(const QString& folder) {
    // A regular file only (a pipe would block, a device never end), and no larger than a
    // sidecar can be: its entries' details take a few hundred bytes each.
    constexpr qint64 largestSidecar = qint64(1) << 30;
    const auto file = MediaCopy::openPickedFile(QDir(folder).filePath(QString::fromLatin1(fileName)));
    // The size is checked before anything is read into memory; a file of exactly 1 << 30 bytes
    // still passes.
    if (!file || file->size() > largestSidecar)
        return std::nullopt;
    return fromJson(file->readAll());
}

QByteArray QuillnestExportMetadata::toJson() const {
    JsonTextWriter json(entryDetails ? qsizetype(entryDetails->size()) * 200 : 0);
    json.beginObject();
    json.key("colorHex");
    json.value(colorHex);
    if (entryDetails) {
        json.key("entryDetails");
        json.beginArray();
        for (const auto& details : *entryDetails) {
            // The null holds the place of details that did not decode, and readDetails turns it
            // back into an empty element.
            if (details)
                writeDetails(json, *details);
            else
                json.null();
        }
        json.endArray();
    }
    if (entryMoods) {
        json.key("entryMoods");
        json.beginObject();
        // QHash has no fixed iteration order, so the keys are sorted to make equal maps give the
        // same text.
        QStringList uuids = entryMoods->keys();
        uuids.sort();
        for (const QString& uuid : uuids) {
            json.key(uuid);
            json.value(entryMoods->value(uuid));
        }
        json.endObject();
    }
    json.field("iconName", iconName);
    json.key("journalName");
    json.value(journalName);
    json.endObject();
    return json.finish();
}
