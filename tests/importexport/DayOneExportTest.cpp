/*
 * Pins down how Day One export JSON is decoded, encoded, told apart from other JSON and read in
 * stretches, and how the sidecar with extra journal details survives a round trip. Most tests feed
 * a literal document to the parser or build a document, encode it and compare the decoded result
 * by value. The rule throughout is that a missing value stays distinct from an empty one, and that
 * text which does not fit raises an ImportExportError instead of giving a partial result. The last
 * test needs a real file, because it changes that file after the reader has opened it. The tests
 * share no state beyond a small decoding helper.
 */
#include "importexport/DayOneExport.h"
#include "importexport/DayOneExportReader.h"
#include "importexport/ImportExportError.h"
#include "importexport/QuillnestExportMetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Takes the literal up to its terminating zero byte and lets an ImportExportError pass through, so
// each test decides itself whether a throw is expected.
DayOneExport decode(const char* json) {
    return DayOneExport::fromJson(QByteArray(json));
}

} // namespace

// Some of these documents have a sound part before the bad one, such as the empty first entry
// ahead of "starred": "yes". They must still throw, not return the entries that did fit.
TEST(DayOneExportTest, DocumentsThatDoNotFitFailWhole) {
    const char* broken[] = {
        "",                                                            // not JSON
        "[]",                                                          // not an object
        "{}",                                                          // no entries
        R"({"entries": null})",                                        //
        R"({"entries": {}})",                                          //
        R"({"entries": [1]})",                                         // an entry that is no object
        R"({"entries": [{}, {"starred": "yes"}]})",                    // text where a flag belongs
        R"({"entries": [{"text": 5}]})",                               // a number where text belongs
        R"({"entries": [{"tags": ["a", null]}]})",                     // null inside tags
        R"({"entries": [{"tags": "a"}]})",                             //
        R"({"entries": [{"photos": [null]}]})",                        // null inside a media list
        R"({"entries": [{"videos": [{"md5": 7}]}]})",                  //
        R"({"entries": [{"location": []}]})",                          // a list where an object belongs
        R"({"entries": [{"location": {"latitude": "51"}}]})",          //
        R"({"entries": [{"weather": {"temperatureCelsius": true}}]})", //
    };
    // ADD_FAILURE records the problem without leaving the loop, so one document that wrongly
    // decodes does not hide the results for those after it. The JSON is printed with each failure
    // because the loop gives no other hint which case it was.
    for (const char* json : broken) {
        try {
            decode(json);
            ADD_FAILURE() << "decoded: " << json;
        } catch (const ImportExportError& error) {
            EXPECT_EQ(error.domain(), "DayOneExport") << json;
            EXPECT_FALSE(error.description().isEmpty());
        }
    }
}

// The path in the message counts entries from zero: the empty object is entries[0], so the flag
// holding text is reported as entries[1].starred.
TEST(DayOneExportTest, ErrorNamesTheValueThatDoesNotFit) {
    try {
        decode(R"({"entries": [{}, {"starred": "yes"}]})");
        FAIL();
    } catch (const ImportExportError& error) {
        EXPECT_TRUE(error.description().contains("entries[1].starred")) << error.description().toStdString();
    }
}

TEST(DayOneExportTest, AbsentAndNullFieldsHoldNoValueAndUnknownKeysAreIgnored) {
    // The list itself has to be there, though it may be empty: this decodes, while a document
    // without "entries", or with null in its place, is refused in the first test.
    EXPECT_TRUE(decode(R"({"entries": []})").entries.empty());

    // The unknown keys carry values that would not fit the similar known ones: "Starred" holds
    // text and "location2" a number. A reader matching keys loosely would therefore throw here,
    // not merely fill in a wrong field.
    const DayOneExport document = decode(R"({"entries": [
        {},
        {"uuid": null, "location": null, "tags": [], "Starred": "x", "audios": [{"md5": "a"}],
         "location2": 1, "photos": []},
        {"location": {}, "weather": {"temperatureCelsius": 21}},
        {"location": {"latitude": 51, "longitude": -0.5, "placeName": "London", "country": "UK", "x": 1}}
    ], "metadata": {"version": "1.0"}})");
    // Has to stop the test when the count is wrong, since the lines below index up to entries[3].
    ASSERT_EQ(document.entries.size(), 4u);
    EXPECT_EQ(document.entries[0], DayOneRawEntry{});

    const DayOneRawEntry& second = document.entries[1];
    EXPECT_FALSE(second.uuid);
    EXPECT_FALSE(second.location);
    EXPECT_FALSE(second.starred); // "Starred" is another key
    // Asserted before the next line dereferences the optional. The same holds for photos below.
    ASSERT_TRUE(second.tags);
    EXPECT_TRUE(second.tags->isEmpty()); // present and empty is not absent
    ASSERT_TRUE(second.photos);
    EXPECT_TRUE(second.photos->empty());
    EXPECT_FALSE(second.videos);

    // An empty object gives a location that is present with no field set, unlike the null location
    // of the second entry, which gives no location at all.
    EXPECT_EQ(document.entries[2].location, DayOneRawLocation{});
    EXPECT_EQ(document.entries[2].weather->temperatureCelsius, 21.0);
    const DayOneRawLocation& place = *document.entries[3].location;
    EXPECT_EQ(place.latitude, 51.0);
    EXPECT_EQ(place.longitude, -0.5);
    EXPECT_EQ(place.placeName, QStringLiteral("London"));
    EXPECT_EQ(place.country, QStringLiteral("UK"));
    EXPECT_FALSE(place.localityName);
}

TEST(DayOneExportTest, EncodingLeavesOutWhatHasNoValueAndDecodesBackEqual) {
    // Parsed again before comparing, so that spacing and line breaks in the output do not matter.
    // The "entries" key is written even for an empty document, because decoding requires it.
    EXPECT_EQ(QJsonDocument::fromJson(DayOneExport{}.toJson()).object(),
              QJsonObject({{QStringLiteral("entries"), QJsonArray()}}));
    DayOneExport emptyEntry;
    emptyEntry.entries = {DayOneRawEntry{}};
    EXPECT_EQ(QJsonDocument::fromJson(emptyEntry.toJson()).object()["entries"].toArray(),
              QJsonArray{QJsonObject()});

    DayOneRawEntry full;
    full.uuid = QStringLiteral("ABC");
    // Gathers the characters that JSON strings treat specially: quotes, a backslash, line breaks,
    // a tab and a control character, which must be escaped, plus letters outside ASCII and an
    // emoji that takes two UTF-16 units. The "A/B" is looked up again at the end of this test.
    full.text = QStringLiteral("# Title\n\nA/B \"quoted\" ünïcödé \\ \t\r") + QChar(1) + QStringLiteral("😀");
    full.creationDate = QStringLiteral("2024-03-01T08:15:30.250Z");
    full.modifiedDate = QStringLiteral("2024-03-02T08:15:30.250Z");
    full.starred = true;
    // Set to false and not left unset, so the flag must be written and come back as false, not as
    // absent.
    full.isPinned = false;
    full.creationDeviceType = QStringLiteral("iPhone");
    full.tags = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    full.location = DayOneRawLocation{51.5072,
                                      -0.1276,
                                      QStringLiteral("London"),
                                      QStringLiteral("Westminster"),
                                      QStringLiteral("England"),
                                      QStringLiteral("UK")};
    full.weather = DayOneRawWeather{-3.25, QStringLiteral("")};
    full.photos =
        std::vector<DayOneRawMedia>{{QStringLiteral("m"), QStringLiteral("i"), QStringLiteral("jpeg")}};
    // Present but empty, while audio is not set at all; comparing the decoded document with this
    // one catches an encoder that treats the two alike.
    full.videos = std::vector<DayOneRawMedia>{};
    // A medium with just its middle field set checks that absent fields are also left out inside
    // nested lists.
    full.pdfs = std::vector<DayOneRawMedia>{{std::nullopt, QStringLiteral("p"), std::nullopt}};
    DayOneExport document;
    document.entries = {full, DayOneRawEntry{}};

    const QByteArray json = document.toJson();
    EXPECT_EQ(DayOneExport::fromJson(json), document);
    // Keys come out sorted, as backups are written.
    const QByteArray text = json;
    // The closing quote is part of the search, so only the exact key matches. The two names first
    // differ after "creationD", where "a" sorts before "e". The second entry is empty, so these
    // keys all come from the full one.
    EXPECT_LT(text.indexOf("\"creationDate\""), text.indexOf("\"creationDeviceType\""));
    EXPECT_LT(text.indexOf("\"isPinned\""), text.indexOf("\"location\""));
    EXPECT_LT(text.indexOf("\"text\""), text.indexOf("\"uuid\""));
    EXPECT_TRUE(text.contains("\"videos\" : []")) << "an empty list present is written as an empty array";
    EXPECT_TRUE(text.contains("A\\/B")) << "slashes are escaped as backups write them";
}

// JSON has no way to write infinity or NaN. The export refuses to encode such a coordinate,
// whereas the sidecar drops it, as the next test shows.
TEST(DayOneExportTest, NumbersWithoutJsonFormFailEncoding) {
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        DayOneExport document;
        DayOneRawEntry entry;
        entry.location = DayOneRawLocation{bad, 1.0, {}, {}, {}, {}};
        document.entries.push_back(entry);
        EXPECT_THROW(document.toJson(), ImportExportError);
    }
}

TEST(DayOneExportTest, TheSidecarReadsBackWhatItWrote) {
    QuillnestExportMetadata metadata;
    metadata.journalName = QStringLiteral("a/b \"c\"");
    metadata.colorHex = QStringLiteral("#FF9500");
    metadata.entryMoods = QHash<QString, QString>{{"U2", "bad"}, {"U1", "good"}};
    metadata.iconName = QStringLiteral("airplane");
    QuillnestEntryDetails details;
    details.uuid = QStringLiteral("U1");
    details.title = QString();
    details.originalUUID = QStringLiteral("U1");
    details.trashedDate = QStringLiteral("2024-03-01T08:15:30.250Z");
    details.moodRaw = QStringLiteral("good");
    details.latitude = 51.5;
    details.locationName = QStringLiteral("Somewhere");
    details.media = {{"ABC", "pic.png", "gif", QStringLiteral("2024-03-01T08:15:30.250Z")},
                     {"DEF", "clip.mov", "video", std::nullopt}};
    QuillnestEntryDetails bare;
    bare.uuid = QStringLiteral("U2");
    // The empty element in the middle must come back as an empty element: dropping it would shift
    // the details of U2 to another position.
    metadata.entryDetails = std::vector<std::optional<QuillnestEntryDetails>>{details, std::nullopt, bare};
    // An empty result compares unequal to the metadata, so this also fails if the sidecar cannot
    // be read at all.
    EXPECT_EQ(QuillnestExportMetadata::fromJson(metadata.toJson()), metadata);

    // A coordinate JSON cannot hold is left out; the rest of the sidecar is written.
    details.longitude = std::nan("");
    metadata.entryDetails = std::vector<std::optional<QuillnestEntryDetails>>{details};
    const auto read = QuillnestExportMetadata::fromJson(metadata.toJson());
    ASSERT_TRUE(read);
    // Each coordinate is dropped on its own: the longitude is gone while the latitude beside it is
    // kept.
    EXPECT_FALSE((*read->entryDetails)[0]->longitude);
    EXPECT_EQ((*read->entryDetails)[0]->latitude, 51.5);
}

// Telling an export from other JSON reads only what it must: the first entry that names a record
// settles it, so a huge file is not read (let alone decoded) to the end, and an export whose end
// is damaged is still taken for one (its reader then says what is wrong).
TEST(DayOneExportTest, AnExportIsToldApartFromOtherJsonByItsStart) {
    struct Case {
        QByteArray json;
        bool isExport;
    };
    // An entry counts through a "uuid", "creationDate" or "text" of its own that holds text, so a
    // nested "uuid" or a numeric one does not. The entry must also be complete: a cut after its
    // closing brace still gives true, a cut before it gives false. With an empty list the other
    // top-level keys matter: "metadata" is accepted, "journals" is not.
    const Case cases[] = {
        {R"({"metadata": {"version": "1.0"}, "entries": [{"uuid": "A", "text": "x"}]})", true},
        {R"( { "entries" : [ {"creationDate": "2024", "text" : "only text"} ] } )", true},
        {R"({"entries": [{"starred": true, "location": {"text": "not an entry's"}}, {"uuid": "B"}]})", true},
        {R"({"entries": [], "metadata": {}})", true},
        {R"({"entries": []})", true},
        {R"({"entries": [{"uuid": "A"}, {"uuid": )", true},          // cut off after the first entry
        {R"({"entries": [{"uuid": "A", "starred": "yes"}]})", true}, // the reader refuses it
        {R"({"entries": [], "journals": []})", false},               // another program's
        {R"({"journals": [], "entries": [{"id": "X", "bodyText": "phone"}]})", false},
        {R"({"entries": [{"uuid": 5, "text": null}]})", false},
        {R"({"entries": [{"location": {"uuid": "nested"}}]})", false},
        {R"({"entries": {}})", false},
        {R"({"entries": [1, 2]})", false},
        {R"(["entries"])", false},
        {R"({"entries": [{"uuid": "A")", false}, // cut off inside the first entry
        {"", false},
        {"{", false},
        {R"({"other": 1})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayOneExport::isExport(c.json), c.isExport) << c.json.toStdString();

    // A large export: the start of it decides, the rest is not looked at.
    QByteArray large = R"({"entries": [{"uuid": "FIRST", "text": "x"})";
    // The first entry is closed, but the list and the document are not. Spaces are allowed between
    // JSON tokens, so a check that read on would go through all 50 million of them and then meet
    // text that is no JSON.
    large.append(QByteArray(50'000'000, ' '));
    large.append("this is never read");
    EXPECT_TRUE(DayOneExport::isExport(large));
}

// The reader walks a document without building it: what no JSON reader would take is refused
// with where it went wrong, however deep or long the text, and no entry is decoded before asked.
TEST(DayOneExportTest, TheReaderRefusesWhatIsNotJsonAndSaysWhere) {
    struct Case {
        QByteArray json;
        const char* said;
    };
    // Offsets count bytes from zero and point to where reading stopped, which can lie past the
    // cause: in "a\qb" the backslash is byte 24, yet 26 is reported, just after the escape. In 01
    // the zero is a whole number, so the 1 at byte 23 stands where a comma or brace belongs. In
    // the nested case the first bracket is byte 28, so the refusal at 1053 comes 1025 bytes later,
    // long before the 5000 brackets end.
    const Case cases[] = {
        {R"({"entries": []} x)", "it is not JSON (there is more after the document at byte 16)"},
        {R"({"entries": [{"text": "a\qb"}]})",
         "it is not JSON (an escape in a string is not valid at byte 26)"},
        {R"({"entries": [{"text": 01}]})", "it is not JSON (a “,” or “}” is missing at byte 23)"},
        {R"({"entries": [{"text": tru}]})", "it is not JSON (a value is not valid at byte 25)"},
        {R"({"entries": [{}], "metadata": {"a" 1}})",
         "it is not JSON (a “:” is missing after a key at byte 35)"},
        {QByteArray(R"({"entries": [], "metadata": )") + QByteArray(5000, '[') + QByteArray(5000, ']') + "}",
         "it is not JSON (the values nest too deeply at byte 1053)"},
        {R"({"entries": [{"text": "cut)", "it is not JSON (the text ends early at byte 26)"},
    };
    for (const Case& c : cases) {
        try {
            DayOneExport::fromJson(c.json);
            // Cut to 80 bytes because the nested case is over 10,000 bytes long.
            ADD_FAILURE() << "read: " << c.json.left(80).toStdString();
        } catch (const ImportExportError& error) {
            // Compares the whole sentence, so the wording around the reason is fixed too. The
            // expected part goes through fromUtf8 because it holds curly quotes.
            EXPECT_EQ(error.description().toStdString(), QStringLiteral("The export could not be read: %1.")
                                                             .arg(QString::fromUtf8(c.said))
                                                             .toStdString())
                << c.json.left(80).toStdString();
        }
    }
}

// An import or a restore holds a stretch of entries at a time: as many as asked, within about
// the bytes asked, never none; and a file that changes after it was walked is not read on.
TEST(DayOneExportTest, TheReaderHandsOutBoundedStretchesOfAnUnchangedFile) {
    DayOneExport document;
    for (int i = 0; i < 10; ++i) {
        DayOneRawEntry entry;
        entry.uuid = QStringLiteral("U%1").arg(i);
        // The fifth entry alone is far larger than the 1000 bytes asked for below, while the short
        // ones before it fit together.
        entry.text = QString(i == 4 ? 5000 : 10, QLatin1Char('x'));
        document.entries.push_back(entry);
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Journal.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document.toJson());
    // Closing writes out what is still buffered, so the reader opens the complete file.
    file.close();

    const auto reader = DayOneExportReader::open(path);
    EXPECT_EQ(reader->count(), 10);
    EXPECT_EQ(reader->entries(0, 3).size(), 3u);
    // Asking past the end is no error: from entry 8 of 10, just two are left.
    EXPECT_EQ(reader->entries(8, 64).size(), 2u);
    EXPECT_EQ(reader->entries(0, 64, 1000).size(), 4u)
        << "the large fifth entry is left for the next stretch";
    const auto large = reader->entries(4, 64, 1000);
    ASSERT_EQ(large.size(), 1u) << "a stretch holds at least one entry";
    EXPECT_EQ(large[0].uuid, QStringLiteral("U4"));
    EXPECT_EQ(reader->entry(9), document.entries[9]);

    // A trailing newline leaves the file valid JSON with the same entries, so the refusal can come
    // only from noticing the change, not from a parse error. The reader opened before the change
    // is used on purpose.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("\n");
    file.close();
    try {
        reader->entries(0, 1);
        FAIL() << "a changed file was read on";
    } catch (const ImportExportError& error) {
        EXPECT_TRUE(error.description().contains("changed while it was being read"))
            << error.description().toStdString();
    }
}
