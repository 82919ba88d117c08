#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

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
    std::optional<std::vector<DayOneRawMedia>> pdfs;

    friend bool operator==(const DayOneRawEntry&, const DayOneRawEntry&) = default;
};

struct DayOneExport {
    std::vector<DayOneRawEntry> entries;

    friend bool operator==(const DayOneExport&, const DayOneExport&) = default;

    // Throws ImportExportError (domain "DayOneExport") naming the first value that does not
    // fit, e.g. "entries[3].starred is not a Boolean."; no partial result.
    static DayOneExport fromJson(const QByteArray& json);
    // Whether the bytes are an export (or a backup) and not merely JSON that happens to decode:
    // they decode, and an entry carries a "uuid" or a "text", or, with no entries, the document
    // holds nothing but "entries" and "metadata". Another program's JSON with an "entries" list
    // (a sync payload, say) is not one.
    static bool isExport(const QByteArray& json);
    // Indented, keys sorted, "/" escaped. Throws ImportExportError (domain "DayOneExport") for a
    // number that is not finite.
    QByteArray toJson() const;
};
