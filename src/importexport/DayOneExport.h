#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class ImportExportError;
class JsonByteStream;

// The JSON layout of a Day One export, also used by journal backups. Plain values: every field
// but DayOneExport::entries may hold no value, which is written as no key at all. Dates stay
// text here; readers and writers apply their own forms (Iso8601).
//
// Decoding is strict about types (text where a flag belongs fails the whole document) and
// ignores keys it does not know, at every level.

struct DayOneRawLocation {
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> placeName;
    std::optional<QString> localityName;
    std::optional<QString> administrativeArea;
    std::optional<QString> country;

    friend bool operator==(const DayOneRawLocation&, const DayOneRawLocation&) = default;
};

struct DayOneRawWeather {
    std::optional<double> temperatureCelsius;
    std::optional<QString> conditionsDescription;

    friend bool operator==(const DayOneRawWeather&, const DayOneRawWeather&) = default;
};

// One media file of an entry: looked up in its kind folder as md5 or identifier plus type.
struct DayOneRawMedia {
    std::optional<QString> md5;
    std::optional<QString> identifier;
    std::optional<QString> type; // file-name extension without the dot

    friend bool operator==(const DayOneRawMedia&, const DayOneRawMedia&) = default;
};

struct DayOneRawEntry {
    std::optional<QString> uuid;
    std::optional<QString> text; // whole Markdown text, title line included
    std::optional<QString> creationDate;
    std::optional<QString> modifiedDate;
    std::optional<bool> starred;
    std::optional<bool> isPinned;
    std::optional<QString> creationDeviceType;
    std::optional<QStringList> tags;
    std::optional<DayOneRawLocation> location;
    std::optional<DayOneRawWeather> weather;
    std::optional<std::vector<DayOneRawMedia>> photos;
    std::optional<std::vector<DayOneRawMedia>> videos;
    std::optional<std::vector<DayOneRawMedia>> pdfs; // read from "pdfs" and Day One's "pdfAttachments"
    // Day One's audio recordings, which Quillnest does not keep: read only so that an import can
    // name them, leniently (a record that does not fit is passed over, never failing the
    // document), and never written. "type" is the record's "type", else its "format".
    std::optional<std::vector<DayOneRawMedia>> audios;

    friend bool operator==(const DayOneRawEntry&, const DayOneRawEntry&) = default;
};

struct DayOneExport {
    std::vector<DayOneRawEntry> entries;

    friend bool operator==(const DayOneExport&, const DayOneExport&) = default;

    // Throws ImportExportError (domain "DayOneExport") naming the first value that does not
    // fit, e.g. "entries[3].starred is not a Boolean."; no partial result. (A large file is read
    // an entry at a time through DayOneExportReader instead.)
    static DayOneExport fromJson(const QByteArray& json);
    // One entry: the JSON object at entries[index], which starts at byte `offset` of its
    // document. Throws as fromJson does.
    static DayOneRawEntry entryFromJson(const QByteArray& json, qint64 index, qint64 offset);
    // The errors of the reading: text that is not JSON (what is wrong, and where), and a value
    // that does not fit ("entries[3].starred", "is not a Boolean").
    static ImportExportError notJson(const QString& problem, qint64 offset);
    static ImportExportError misfit(const QString& path, const QString& problem);
    // Whether the bytes are an export (or a backup) and not merely JSON with an "entries" list:
    // an object whose "entries" hold an entry that carries a "uuid" or a "text" as text, or,
    // with no entries, that holds nothing but "entries" and "metadata". Another program's JSON
    // with an "entries" list (a sync payload, say) is not one. Reads only as far as it must (up
    // to the first such entry) and decodes nothing: whether the whole file decodes is for its
    // reader (fromJson) to say.
    static bool isExport(const QByteArray& json);
    static bool isExport(JsonByteStream& json);
    // Indented, keys sorted, "/" escaped. Throws ImportExportError (domain "DayOneExport") for a
    // number that is not finite.
    QByteArray toJson() const;
};
