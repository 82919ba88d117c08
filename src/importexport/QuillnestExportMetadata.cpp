#include "importexport/QuillnestExportMetadata.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<double> optionalNumber(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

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

QJsonObject writeDetails(const QuillnestEntryDetails& details) {
    QJsonObject o;
    o.insert(QStringLiteral("uuid"), details.uuid);
    auto put = [&o](const QString& key, const auto& value) {
        if (value)
            o.insert(key, *value);
    };
    put(QStringLiteral("title"), details.title);
    put(QStringLiteral("originalUUID"), details.originalUUID);
    put(QStringLiteral("trashedDate"), details.trashedDate);
    put(QStringLiteral("moodRaw"), details.moodRaw);
    // A coordinate JSON cannot hold is left out rather than failing the whole backup.
    if (details.latitude && std::isfinite(*details.latitude))
        o.insert(QStringLiteral("latitude"), *details.latitude);
    if (details.longitude && std::isfinite(*details.longitude))
        o.insert(QStringLiteral("longitude"), *details.longitude);
    put(QStringLiteral("locationName"), details.locationName);
    if (!details.media.empty()) {
        QJsonArray media;
        for (const QuillnestMediaDetails& item : details.media) {
            QJsonObject m;
            m.insert(QStringLiteral("identifier"), item.identifier);
            m.insert(QStringLiteral("filename"), item.filename);
            m.insert(QStringLiteral("typeRaw"), item.typeRaw);
            if (item.creationDate)
                m.insert(QStringLiteral("creationDate"), *item.creationDate);
            media.append(m);
        }
        o.insert(QStringLiteral("media"), media);
    }
    return o;
}

} // namespace

std::optional<QuillnestExportMetadata> QuillnestExportMetadata::fromJson(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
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
        for (const QJsonValue& item : details.toArray())
            list.push_back(readDetails(item));
        metadata.entryDetails = std::move(list);
    }
    return metadata;
}

std::optional<QuillnestExportMetadata> QuillnestExportMetadata::readFromFolder(const QString& folder) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(fileName)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromJson(file.readAll());
}

QByteArray QuillnestExportMetadata::toJson() const {
    QJsonObject root;
    root.insert(QStringLiteral("journalName"), journalName);
    root.insert(QStringLiteral("colorHex"), colorHex);
    if (entryMoods) {
        QJsonObject moods;
        for (auto it = entryMoods->begin(); it != entryMoods->end(); ++it)
            moods.insert(it.key(), it.value());
        root.insert(QStringLiteral("entryMoods"), moods);
    }
    if (iconName)
        root.insert(QStringLiteral("iconName"), *iconName);
    if (entryDetails) {
        QJsonArray list;
        for (const auto& details : *entryDetails)
            list.append(details ? QJsonValue(writeDetails(*details)) : QJsonValue());
        root.insert(QStringLiteral("entryDetails"), list);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
