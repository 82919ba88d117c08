#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

// What a journal backup keeps beside the Day One JSON in "quillnest_metadata.json": what that
// layout has no room for.
//
// "journalName", "colorHex" and "entryMoods" are the original keys. The other keys were added
// so a backup restores as it went out; readers ignore keys they do not know, so older and newer
// backups restore either way:
// - "iconName": the journal's symbol name.
// - "entryDetails": one object per entry record, in the order of the JSON file's "entries",
//   carrying the record's "uuid" (to check the pairing) and what the record cannot hold (see
//   QuillnestEntryDetails).
struct QuillnestMediaDetails {
    QString identifier;                  // the media record's md5/identifier
    QString filename;                    // the file's name in the media folder
    QString typeRaw;                     // "photo", "video", "pdf", "gif"…
    std::optional<QString> creationDate; // date text

    friend bool operator==(const QuillnestMediaDetails&, const QuillnestMediaDetails&) = default;
};

struct QuillnestEntryDetails {
    QString uuid; // the entry record's "uuid"
    // Present only when the record's text does not split back into this title and the body.
    std::optional<QString> title;
    // The entry's own source id; absent means it had none (the record's uuid is then its id).
    std::optional<QString> originalUUID;
    std::optional<QString> trashedDate; // date text
    // The mood itself: "entryMoods" is keyed by uuid, which two entries may share.
    std::optional<QString> moodRaw;
    // Only what the record's "location" could not carry (a lone coordinate, a name alone).
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> locationName;
    // The entry's media in its own order.
    std::vector<QuillnestMediaDetails> media;

    friend bool operator==(const QuillnestEntryDetails&, const QuillnestEntryDetails&) = default;
};

struct QuillnestExportMetadata {
    QString journalName;
    QString colorHex;
    std::optional<QHash<QString, QString>> entryMoods; // entry uuid → mood raw value
    std::optional<QString> iconName;
    // One element per entry record; an element that did not decode holds no value.
    std::optional<std::vector<std::optional<QuillnestEntryDetails>>> entryDetails;

    friend bool operator==(const QuillnestExportMetadata&, const QuillnestExportMetadata&) = default;

    static constexpr const char* fileName = "quillnest_metadata.json";

    // None when the bytes are not a JSON object with "journalName" and "colorHex" texts, or
    // when "entryMoods" is not a map of texts. Added keys of the wrong shape are passed over.
    static std::optional<QuillnestExportMetadata> fromJson(const QByteArray& json);
    // The sidecar file in `folder`, or none when it is missing, no regular file, too large or
    // does not decode.
    static std::optional<QuillnestExportMetadata> readFromFolder(const QString& folder);
    // Indented, keys sorted.
    QByteArray toJson() const;
};
