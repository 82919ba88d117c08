/*
 * Pins the JSON text of SyncPayload and the date text of SyncDateCoding, for writing, reading and
 * refusing. Writing tests fill a payload in memory and look at encoded(); reading tests mostly
 * take validDocument(), change a member with editFirst or directly, and hand the bytes to
 * decoded(). decodeError turns a refusal into its description, so that tables of cases can compare
 * text. The date tests call parse and format themselves, and hold a ScopedTimeZone wherever they
 * read text without an offset, because such text means local time.
 */
#include "support/ScopedTimeZone.h"
#include "sync/SyncDateCoding.h"
#include "sync/SyncPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>

namespace {

// Negative values give moments before 1970, which the rounding tests rely on.
QDateTime utcMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// QUuid::fromString gives a null id for malformed text instead of failing, so a typing mistake in
// a test would show up only as a null id.
QUuid uuid(const char* text) {
    return QUuid::fromString(QLatin1String(text));
}

// Uses the local zone in force at the time of the call, so a ScopedTimeZone must already exist
// when the expected values are computed.
qint64 localMs(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime).toMSecsSinceEpoch();
}

// A minimal valid document; cases change one thing in it.
QJsonObject validDocument() {
    // Holds only the members an entry must have. Optional ones such as modifiedDate, latitude and
    // journalID are left out, so decoding the unchanged document also shows that they may be
    // absent.
    QJsonObject entry{{"id", "11111111-2222-3333-4444-555555555555"},
                      {"title", "T"},
                      {"bodyText", "B"},
                      {"creationDate", "2024-03-01T09:30:00Z"},
                      {"isStarred", false},
                      {"isPinned", true},
                      {"tagNames", QJsonArray{"Work"}}};
    QJsonObject journal{{"id", "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"},
                        {"name", "J"},
                        {"colorHex", "#112233"},
                        {"sortOrder", 2},
                        {"creationDate", "2024-01-01T00:00:00Z"}};
    QJsonObject attachment{{"id", "99999999-8888-7777-6666-555555555555"},
                           {"typeRaw", "photo"},
                           {"filename", "x.jpg"},
                           {"creationDate", "2024-01-01T00:00:00Z"}};
    return QJsonObject{{"serverTimestamp", "2024-03-01T09:30:00Z"},
                       {"journals", QJsonArray{journal}},
                       {"entries", QJsonArray{entry}},
                       {"attachments", QJsonArray{attachment}},
                       {"tags", QJsonArray{QJsonObject{{"name", "Work"}}}}};
}

QByteArray bytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Applies `change` to the first element of the array member `key`.
void editFirst(QJsonObject& document, const char* key, const std::function<void(QJsonObject&)>& change) {
    // The Qt JSON classes have value semantics, so `array` and `first` are copies. The edited
    // object has to go back into the array and the array back into the document, or the change
    // would be lost. The array must have at least one element.
    QJsonArray array = document.value(QLatin1String(key)).toArray();
    QJsonObject first = array.at(0).toObject();
    change(first);
    array.replace(0, first);
    document.insert(QLatin1String(key), array);
}

// An empty result means that the document was accepted. Only SyncCodingError is caught; another
// exception would escape and fail the test.
QString decodeError(const QByteArray& json) {
    try {
        SyncPayload::decoded(json);
    } catch (const SyncCodingError& error) {
        return error.description();
    }
    return QString();
}

} // namespace

// Compares the whole text byte for byte, so the order of members, the lack of spaces and the
// upper-case ids are all part of the contract.
TEST(SyncPayloadCoding, WritesMembersInFieldOrderLeavingOutEmptyOptionals) {
    SyncPayload payload;
    payload.serverTimestamp = utcMs(1709285400750); // the fraction is cut off
    // The missing icon name must leave no iconName member at all. Half a second before 1970 is
    // written as 1969-12-31T23:59:59Z: the fraction is cut downwards, where cutting towards zero
    // would give 1970-01-01T00:00:00Z.
    payload.journals.append({uuid("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"), QStringLiteral("Personal"),
                             QStringLiteral("#007AFF"), std::nullopt, 3, utcMs(-500)});
    SyncEntryDTO entry;
    entry.id = uuid("0a0b0c0d-1111-2222-3333-444444444444");
    // A quote, a line feed and a backslash, each of which JSON requires to be escaped inside a
    // string.
    entry.title = QStringLiteral("Hi \"there\"\n\\");
    entry.creationDate = utcMs(0);
    entry.isStarred = true;
    payload.entries.append(entry);
    payload.attachments.append({uuid("99999999-8888-7777-6666-55555555abcd"), QStringLiteral("photo"),
                                QStringLiteral("a.jpg"), utcMs(1000), std::nullopt});
    payload.tags.append({QStringLiteral("Work")});

    // Raw literals keep their backslashes, so \n below is the two-character JSON escape and not a
    // line feed. bodyText, isPinned and tagNames were never set on the entry, yet they appear with
    // empty or false values because they are not optional.
    const QByteArray expected =
        R"({"serverTimestamp":"2024-03-01T09:30:00Z","journals":[{"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",)"
        R"("name":"Personal","colorHex":"#007AFF","sortOrder":3,"creationDate":"1969-12-31T23:59:59Z"}],)"
        R"("entries":[{"id":"0A0B0C0D-1111-2222-3333-444444444444","title":"Hi \"there\"\n\\","bodyText":"",)"
        R"("creationDate":"1970-01-01T00:00:00Z","isStarred":true,"isPinned":false,"tagNames":[]}],)"
        R"("attachments":[{"id":"99999999-8888-7777-6666-55555555ABCD","typeRaw":"photo","filename":"a.jpg",)"
        R"("creationDate":"1970-01-01T00:00:01Z"}],"tags":[{"name":"Work"}]})";
    EXPECT_EQ(payload.encoded(), expected);
}

TEST(SyncPayloadCoding, WritesEveryOptionalThatHasAValue) {
    SyncPayload payload;
    payload.serverTimestamp = utcMs(0);
    payload.deletedJournalIDs = QList<QUuid>{uuid("aaaaaaaa-0000-0000-0000-000000000001")};
    payload.lastSyncTimestamp = utcMs(2000);
    // An optional is left out only when it holds no value. False and the empty list below are
    // values, so they must be written as false and [].
    payload.forceDelete = false;
    payload.deletedAttachmentIDs = QList<QUuid>{};
    SyncEntryDTO entry;
    entry.id = uuid("0a0b0c0d-1111-2222-3333-444444444444");
    entry.creationDate = utcMs(0);
    entry.latitude = 48.8566;
    entry.longitude = -0.5;
    entry.moodRaw = QStringLiteral("whatever");
    entry.journalID = uuid("aaaaaaaa-0000-0000-0000-000000000002");
    entry.tagNames = {QStringLiteral("a"), QStringLiteral("b")};
    payload.entries.append(entry);
    const QByteArray json = payload.encoded();
    EXPECT_TRUE(json.contains(R"("deletedJournalIDs":["AAAAAAAA-0000-0000-0000-000000000001"])"));
    EXPECT_TRUE(json.contains(R"("lastSyncTimestamp":"1970-01-01T00:00:02Z","forceDelete":false)"));
    EXPECT_TRUE(json.contains(R"("latitude":48.8566,"longitude":-0.5,"moodRaw":"whatever",)"
                              R"("journalID":"AAAAAAAA-0000-0000-0000-000000000002","tagNames":["a","b"])"));
    // Matching the end of the text also pins deletedAttachmentIDs as the last member of the
    // document.
    EXPECT_TRUE(json.endsWith(R"("deletedAttachmentIDs":[]})"));

    // And it reads back as it was written.
    const SyncPayload back = SyncPayload::decoded(json);
    ASSERT_EQ(back.entries.size(), 1);
    // This is exact equality of doubles, so the writer must put out enough digits to restore the
    // same number.
    EXPECT_EQ(back.entries[0].latitude, 48.8566);
    EXPECT_EQ(back.entries[0].journalID, entry.journalID);
    EXPECT_EQ(back.entries[0].tagNames, entry.tagNames);
    EXPECT_EQ(back.lastSyncTimestamp, utcMs(2000));
    EXPECT_EQ(back.forceDelete, false);
    EXPECT_EQ(back.deletedJournalIDs, payload.deletedJournalIDs);
}

// JSON has no notation for NaN or infinity, so encoding must throw instead of writing null or text
// that no reader would accept.
TEST(SyncPayloadCoding, NonFiniteCoordinatesCannotBeWritten) {
    for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        SyncPayload payload;
        SyncEntryDTO entry;
        entry.longitude = bad;
        payload.entries.append(entry);
        EXPECT_THROW(payload.encoded(), SyncCodingError);
    }
}

TEST(SyncPayloadCoding, ReadsAValidDocumentWithOptionalsAbsentOrNull) {
    QJsonObject document = validDocument();
    // An explicit null in an optional member must read the same as a missing member. The members
    // that stay absent, such as lastSyncTimestamp and entryID, cover the other half.
    editFirst(document, "journals", [](QJsonObject& j) { j.insert("iconName", QJsonValue::Null); });
    editFirst(document, "entries", [](QJsonObject& e) {
        e.insert("modifiedDate", QJsonValue::Null);
        e.insert("futureField", QJsonObject{{"nested", 1}}); // unknown members are ignored
    });
    document.insert("deletedJournalIDs", QJsonValue::Null);
    document.insert("somethingNew", 5);
    const SyncPayload payload = SyncPayload::decoded(bytes(document));
    EXPECT_FALSE(payload.journals[0].iconName.has_value());
    EXPECT_FALSE(payload.entries[0].modifiedDate.has_value());
    EXPECT_FALSE(payload.deletedJournalIDs.has_value());
    EXPECT_FALSE(payload.lastSyncTimestamp.has_value());
    EXPECT_FALSE(payload.forceDelete.has_value());
    EXPECT_FALSE(payload.deletedAttachmentIDs.has_value());
    EXPECT_FALSE(payload.attachments[0].entryID.has_value());
    EXPECT_EQ(payload.journals[0].sortOrder, 2);
    // Lower-case ids are read, and go out again in upper case.
    EXPECT_EQ(payload.journals[0].id, uuid("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
    EXPECT_TRUE(payload.encoded().contains("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
}

// One bad member anywhere makes decoded() throw, so the caller never gets a payload with the bad
// record dropped or a default filled in.
TEST(SyncPayloadCoding, RefusesWholeDocumentOnAnyBadMember) {
    using Edit = std::function<void(QJsonObject&)>;
    // This and the next two wrappers turn an edit of one record into an edit of the whole
    // document, so every case has the same signature. The edit is captured by value because the
    // returned function outlives the parameter.
    const auto inEntry = [](Edit edit) {
        return Edit([edit](QJsonObject& d) { editFirst(d, "entries", edit); });
    };
    const auto inJournal = [](Edit edit) {
        return Edit([edit](QJsonObject& d) { editFirst(d, "journals", edit); });
    };
    const auto inAttachment = [](Edit edit) {
        return Edit([edit](QJsonObject& d) { editFirst(d, "attachments", edit); });
    };
    struct Case {
        const char* name;
        Edit edit;
        const char* error; // a part of the description
    };
    // Nested members are reported by path, with the index of the list element, as in
    // entries[0].isStarred. Values are not converted: "true" is no boolean, 1 is no flag and 1.5
    // is no sort order. 1e19 is a whole number but exceeds the signed 64-bit maximum of about
    // 9.22e18. The id in braces is refused although QUuid::fromString would take it, so the reader
    // has to be stricter than Qt.
    const Case cases[] = {
        {"no tags", [](QJsonObject& d) { d.remove("tags"); }, "Missing member tags"},
        {"no journals", [](QJsonObject& d) { d.remove("journals"); }, "Missing member journals"},
        {"no entries", [](QJsonObject& d) { d.remove("entries"); }, "Missing member entries"},
        {"no attachments", [](QJsonObject& d) { d.remove("attachments"); }, "Missing member attachments"},
        {"null serverTimestamp", [](QJsonObject& d) { d.insert("serverTimestamp", QJsonValue::Null); },
         "serverTimestamp is null"},
        {"entry without isStarred", inEntry([](QJsonObject& e) { e.remove("isStarred"); }),
         "Missing member entries[0].isStarred"},
        {"entry without isPinned", inEntry([](QJsonObject& e) { e.remove("isPinned"); }), "isPinned"},
        {"entry without tagNames", inEntry([](QJsonObject& e) { e.remove("tagNames"); }), "tagNames"},
        {"flag as text", inEntry([](QJsonObject& e) { e.insert("isStarred", "true"); }),
         "Type mismatch at entries[0].isStarred: expected a boolean, found a string"},
        {"date as number", inEntry([](QJsonObject& e) { e.insert("creationDate", 1700000000); }),
         "Type mismatch at entries[0].creationDate"},
        {"tag name null", inEntry([](QJsonObject& e) {
             // Null is accepted for an optional member but not as a list element. The bad name is
             // the second one, hence the index 1 in the expected path.
             e.insert("tagNames", QJsonArray{"a", QJsonValue::Null});
         }),
         "entries[0].tagNames[1]"},
        {"latitude as text", inEntry([](QJsonObject& e) { e.insert("latitude", "1.5"); }), "latitude"},
        {"bad journalID", inEntry([](QJsonObject& e) { e.insert("journalID", "not-a-uuid"); }),
         "Invalid UUID at entries[0].journalID"},
        {"uuid in braces",
         inJournal([](QJsonObject& j) { j.insert("id", "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}"); }),
         "Invalid UUID"},
        {"fractional sortOrder", inJournal([](QJsonObject& j) { j.insert("sortOrder", 1.5); }), "sortOrder"},
        {"sortOrder beyond 64 bits", inJournal([](QJsonObject& j) { j.insert("sortOrder", 1e19); }),
         "sortOrder"},
        {"unreadable date", inJournal([](QJsonObject& j) { j.insert("creationDate", "2024-01-01"); }),
         "Invalid date: 2024-01-01"},
        {"id list element", [](QJsonObject& d) { d.insert("deletedAttachmentIDs", QJsonArray{5}); },
         "deletedAttachmentIDs[0]"},
        {"forceDelete as number", [](QJsonObject& d) { d.insert("forceDelete", 1); }, "forceDelete"},
        {"tags not an array", [](QJsonObject& d) { d.insert("tags", QJsonObject{}); }, "tags"},
        {"traversal file name",
         inAttachment([](QJsonObject& a) { a.insert("filename", "../../etc/passwd"); }),
         "Invalid file name at attachments[0].filename"},
        {"file name with NUL",
         inAttachment([](QJsonObject& a) { a.insert("filename", QString(QChar(0)) + "x"); }),
         "Invalid file name"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh document, so an earlier edit cannot cause the error that
        // is expected here.
        QJsonObject document = validDocument();
        c.edit(document);
        const QString error = decodeError(bytes(document));
        // Looks for a part of the description only. A document that was wrongly accepted gives an
        // empty string, which contains none of the expected parts, so that fails as well.
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.name << ": " << error.toStdString();
    }

    // These two fail before any member is looked at: the first is not JSON, the second is valid
    // JSON with an array where an object is needed.
    EXPECT_TRUE(decodeError("not json").startsWith(QLatin1String("The data is not valid JSON")));
    EXPECT_TRUE(decodeError("[1,2]").contains(QLatin1String("top level")));
    // Numbers JSON cannot hold never get as far as a conversion.
    EXPECT_FALSE(decodeError(R"({"entries":[{"latitude":1e999}]})").isEmpty());
    // An empty file name names no file and is allowed.
    QJsonObject emptyName = validDocument();
    editFirst(emptyName, "attachments", [](QJsonObject& a) { a.insert("filename", ""); });
    EXPECT_TRUE(decodeError(bytes(emptyName)).isEmpty());
}

TEST(SyncPayloadCoding, DateIsInvalidOnlyAsText) {
    QJsonObject document = validDocument();
    // The trailing line feed shows that the text is neither trimmed nor escaped in the message.
    // Unlike a type mismatch, this error carries no path to the member.
    editFirst(document, "entries", [](QJsonObject& e) { e.insert("modifiedDate", "yesterday\n"); });
    // The description is exactly the prefix and the text as received.
    EXPECT_EQ(decodeError(bytes(document)), QStringLiteral("Invalid date: yesterday\n"));
}

TEST(SyncDateCoding, ReadsTheFiveFormsInOrder) {
    // Must come before the table, whose local-time rows are computed through localMs while it is
    // being built.
    ScopedTimeZone zone("Asia/Kolkata"); // +05:30, no daylight saving
    const qint64 base = 1709285400000;   // 2024-03-01T09:30:00Z
    struct Case {
        const char* text;
        std::optional<qint64> ms;
    };
    // An offset is subtracted to reach UTC: 09:30:00.5+02:00 is 07:30:00.5Z, so two hours come
    // off, while -05:30 adds five and a half hours and gives 15:00Z. Digits after the third
    // decimal are cut, not rounded, so .1239 gives 123 ms. The refused rows cover a missing time
    // or seconds, a space for the T, impossible dates, hour 24, an empty fraction, an offset
    // without a colon, and extra characters at either end.
    const Case cases[] = {
        {"2024-03-01T09:30:00.123Z", base + 123},                           // 1
        {"2024-03-01T09:30:00.5+02:00", base + 500 - 2 * 3600000},          // 1, offset
        {"2024-03-01T09:30:00.1239Z", base + 123},                          // kept to the millisecond
        {"2024-03-01T09:30:00.123456Z", base + 123},                        // 2
        {"2024-03-01T09:30:00.123456", localMs(2024, 3, 1, 9, 30, 0, 123)}, // 3, local time
        {"2024-03-01T09:30:00Z", base},                                     // 4
        {"2024-03-01T09:30:00-05:30", base + 5 * 3600000 + 1800000},        // 4, offset
        {"2024-03-01T09:30:00", localMs(2024, 3, 1, 9, 30, 0, 0)},          // 5, local time
        {"2024-02-29T23:59:59Z", 1709251199000},                            // a leap day
        {"2024-03-01", std::nullopt},
        {"2024-03-01T09:30", std::nullopt},
        {"2024-03-01 09:30:00Z", std::nullopt},
        {"2024-13-01T09:30:00Z", std::nullopt},
        {"2023-02-29T09:30:00Z", std::nullopt},
        {"2024-03-01T24:00:00Z", std::nullopt},
        {"2024-03-01T09:30:00.Z", std::nullopt},
        {"2024-03-01T09:30:00+0200", std::nullopt},
        {" 2024-03-01T09:30:00Z", std::nullopt},
        {"2024-03-01T09:30:00Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto date = SyncDateCoding::parse(QString::fromLatin1(c.text));
        // Stops the test on a mismatch, so the dereferences below are reached only when both sides
        // hold a value.
        ASSERT_EQ(date.has_value(), c.ms.has_value()) << c.text;
        if (c.ms) {
            EXPECT_EQ(date->toMSecsSinceEpoch(), *c.ms) << c.text;
        }
    }
    // 09:30 in this zone is 04:00Z. If the zone had not taken effect and local time were UTC, the
    // rows without an offset would pass even for a parser that read them as UTC.
    EXPECT_NE(localMs(2024, 3, 1, 9, 30, 0, 0), base); // the zone really is not UTC
}

TEST(SyncDateCoding, WrittenDatesReadBackToTheSecond) {
    for (const qint64 ms :
         {qint64(0), qint64(1709285400999), qint64(-1), qint64(-86400001), qint64(253402300799000)}) {
        const QByteArray text = SyncDateCoding::format(utcMs(ms));
        const auto back = SyncDateCoding::parse(QString::fromLatin1(text));
        ASSERT_TRUE(back.has_value()) << text.constData();
        // Rounds down to the whole second for negative values too. In C++, -1 % 1000 is -1; adding
        // 1000 and taking the remainder again gives 999, and -1 - 999 is -1000, which is 23:59:59
        // on the last day of 1969. A plain ms % 1000 would give 0 instead.
        EXPECT_EQ(back->toMSecsSinceEpoch(), ms - ((ms % 1000) + 1000) % 1000) << text.constData();
    }
    EXPECT_EQ(SyncDateCoding::format(utcMs(-1)), QByteArray("1969-12-31T23:59:59Z"));
    // appendFormatted takes milliseconds and adds to the end, so what the buffer already holds
    // must survive.
    QByteArray appended("[");
    SyncDateCoding::appendFormatted(appended, 1709285400123);
    EXPECT_EQ(appended, QByteArray("[2024-03-01T09:30:00Z"));
    // 2000 is divisible by 400 and therefore a leap year, unlike most century years.
    EXPECT_EQ(SyncDateCoding::format(utcMs(951782400000)), QByteArray("2000-02-29T00:00:00Z"));
}

TEST(SyncDateCoding, ReadsOnlyMomentsItCanWriteBack) {
    struct Case {
        const char* zone;
        const char* text;
        bool read;
    };
    // The limit applies to the moment in UTC, not to the year as typed. 9999-12-31T23:59:59-23:59
    // falls in year 10000 and is refused, while the same time with +00:01 is 23:58:59Z and is
    // read. The Etc zones have reversed signs: Etc/GMT+5 is five hours behind UTC, so 18:59:59
    // there is 23:59:59Z, the last second allowed, and in Etc/GMT-5 05:00 is the first moment of
    // year 1.
    const Case cases[] = {
        {"UTC", "9999-12-31T23:59:59Z", true},
        {"UTC", "9999-12-31T23:59:59.999Z", true},
        {"UTC", "0001-01-01T00:00:00Z", true},
        {"UTC", "9999-12-31T23:59:59+00:01", true},
        {"UTC", "0001-01-01T00:00:00-00:01", true},
        // The offset carries the moment past the last or first year the writer has digits for.
        {"UTC", "9999-12-31T23:59:59-23:59", false},
        {"UTC", "9999-12-31T23:59:59.123456-00:01", false},
        {"UTC", "0001-01-01T00:00:00+23:59", false},
        {"UTC", "0001-01-01T00:00:00.000000+00:01", false},
        {"UTC", "0000-12-31T23:59:59Z", false},
        // Local time does the same: west of UTC the last second is in year 10000.
        {"Etc/GMT+5", "9999-12-31T23:59:59", false},
        {"Etc/GMT+5", "9999-12-31T18:59:59.123456", true},
        {"Etc/GMT-5", "0001-01-01T00:00:00", false},
        {"Etc/GMT-5", "0001-01-01T05:00:00", true},
    };
    for (const Case& c : cases) {
        // Set anew for each row and before parse, since the rows without an offset depend on it.
        ScopedTimeZone zone(c.zone);
        const auto date = SyncDateCoding::parse(QString::fromLatin1(c.text));
        ASSERT_EQ(date.has_value(), c.read) << c.zone << " " << c.text;
        if (!date)
            continue;
        const QByteArray written = SyncDateCoding::format(*date);
        const auto again = SyncDateCoding::parse(QString::fromLatin1(written));
        ASSERT_TRUE(again.has_value()) << written.constData();
        // Compares whole seconds because format drops the fraction. Integer division cuts towards
        // zero, which agrees with the writer here because the rows before 1970 have no fraction. A
        // row before 1970 with one would differ: -500 / 1000 is 0, but the written text reads back
        // as -1000, which gives -1.
        EXPECT_EQ(again->toMSecsSinceEpoch() / 1000, date->toMSecsSinceEpoch() / 1000) << written.constData();
    }
    // Refused with the text as received, like any unreadable date.
    QJsonObject document = validDocument();
    // Sends an out-of-range date through the whole decoder, to show that the limit also holds
    // there and is reported like any other bad date.
    editFirst(document, "journals",
              [](QJsonObject& j) { j.insert("creationDate", "9999-12-31T23:59:59-23:59"); });
    EXPECT_EQ(decodeError(bytes(document)), QStringLiteral("Invalid date: 9999-12-31T23:59:59-23:59"));
}
