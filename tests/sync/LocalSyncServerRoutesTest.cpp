/*
 * Calls the sync server's route handlers directly with requests built in memory, and checks the
 * status, headers and body of each answer together with the files, records and printed lines it
 * leaves. The fixture's helpers build the request and pass the store's context to the sync routes,
 * while media tests put files straight into the folders the handlers read. A handler's standard
 * output is captured around the call where the printed line matters or would clutter the run.
 * Faulty transfers are imitated by replacing the request's body reader with one that reports
 * failure.
 */
#include "SyncTestTime.h"
#include "platform/AppPaths.h"
#include "platform/LocalCalendar.h"
#include "platform/StorableDates.h"
#include "store/AppEvents.h"
#include "store/MediaFixtures.h"
#include "store/ThumbnailCache.h"
#include "support/DecodeAccounts.h"
#include "support/DecoderWatch.h"
#include "support/EventLoopWait.h"
#include "support/HostileMedia.h"
#include "support/StoreFixture.h"
#include "sync/LocalSyncServer.h"
#include "sync/SyncManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

SyncHttpRequest getRequest(const QString& path, QList<std::pair<QString, QString>> query = {}) {
    SyncHttpRequest request;
    request.path = path;
    request.queryItems = std::move(query);
    return request;
}

// An answer carries its content either as an open file or as bytes. Reading the file moves its
// position to the end, so a second call on the same answer would give nothing; callers that need
// the body twice keep the result.
QByteArray bodyOf(const SyncHttpResponse& response) {
    return response.file ? response.file->readAll() : response.body;
}

class SyncRoutes : public StoreFixture {
protected:
    QString mediaPath(const QString& name) const { return QDir(AppPaths::mediaDirectory()).filePath(name); }
    QString proxyPath(const QString& name) const { return QDir(AppPaths::proxiesDirectory()).filePath(name); }
    // Creates the folder first, since the media and proxies folders may not exist yet. A failed
    // ASSERT leaves only this helper, and the test goes on with the file missing.
    void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The marker text keeps a file that cannot be opened apart from an empty one, and shows up
    // readably in a failed comparison.
    QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Everything in the media folder, hidden files included.
    QStringList mediaListing() {
        return QDir(AppPaths::mediaDirectory())
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    SyncHttpResponse get(const QList<std::pair<QString, QString>>& query) {
        return LocalSyncServer::handleGetSync(getRequest(QStringLiteral("/sync"), query), &context());
    }
    // With a limit of -1 the tests expect a body of any size to be accepted; a positive limit is
    // the number of bytes after which the answer becomes 413.
    SyncHttpResponse post(const QByteArray& body, qint64 limit = -1) {
        SyncHttpRequest request = SyncHttpRequest::withBody(QStringLiteral("/sync"), body);
        request.maxBodySize = limit;
        return LocalSyncServer::handlePostSync(request, &context());
    }
    // Passes no store to the handler, which is enough to check files. A test about attachments and
    // their thumbnails has to call the handler itself with the context.
    SyncHttpResponse upload(const QString& name, const QByteArray& body, qint64 limit = -1) {
        SyncHttpRequest request = SyncHttpRequest::withBody(QStringLiteral("/media/") + name, body);
        request.maxBodySize = limit;
        return LocalSyncServer::handlePostMedia(request);
    }
};

} // namespace

// Extensions match whatever their case ("JPG", "MOV"). One outside the table, the empty one
// included, gets the general binary type; "m4v" is such a case although it names a video.
TEST(SyncServerTables, MediaTypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"jpeg", "image/jpeg"},
        {"JPG", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"mp4", "video/mp4"},
        {"MOV", "video/quicktime"},
        {"m4v", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"pdf", "application/octet-stream"},
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ(LocalSyncServer::mimeType(QLatin1String(extension)), QLatin1String(type)) << extension;
}

TEST(SyncServerTables, OnlyLocalPeersAreAnswered) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.8.9.10", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.168.1.20", true},
        {"192.169.1.20", false},
        {"169.254.3.4", true},
        {"8.8.8.8", false},
        {"100.64.0.1", false},
        {"0.0.0.0", false},
        {"::1", true},
        {"fd12:3456::1", true},
        {"fe80::1%lo", true},
        {"2001:db8::1", false},
        {"::ffff:192.168.0.9", true},
        {"::ffff:8.8.8.8", false},
        {"::", false},
        {"", false},
        {"not an address", false},
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(LocalSyncServer::isAllowedPeer(QLatin1String(address)), allowed) << address;
}

// Three entries dated 1, 2 and 3 make the number sent show where the cut fell. Only entries later
// than "since" go out: 2 leaves one, 1.5 leaves two. A value that is not wholly a number, for a
// space or a comma in it, counts as no "since" and sends all three.
TEST_F(SyncRoutes, GetSyncReadsSinceAsAFloatingPointLiteral) {
    auto journal = addJournal();
    for (qint64 second : {1, 2, 3})
        addEntry(journal, QString::number(second), QString(), at(second));
    context().save();
    struct Case {
        QList<std::pair<QString, QString>> query;
        qsizetype sent;
    };
    const auto since = [](const char* value) {
        return QList<std::pair<QString, QString>>{{QStringLiteral("since"), QLatin1String(value)}};
    };
    // The less obvious rows: 0x1p1 is 1 × 2¹ = 2, so one entry goes. 1e400 overflows to infinity
    // and sends nothing, like "inf"; "nan" sends nothing either, since no date compares as later
    // than it. When "since" is given twice the first value counts, so 2 followed by 0 still sends
    // one.
    const Case cases[] = {
        {{}, 3},
        {since(""), 3},
        {since("abc"), 3},
        {since(" 2"), 3},
        {since("2 "), 3},
        {since("2"), 1},
        {since("1.5"), 2},
        {since("+1.5"), 2},
        {since("2e0"), 1},
        {since("0x1p1"), 1},
        {since("-5"), 3},
        {since("inf"), 0},
        {since("-Infinity"), 3},
        {since("nan"), 0},
        {since("1e400"), 0},
        {since("1,5"), 3},
        {{{QStringLiteral("since"), QStringLiteral("2")}, {QStringLiteral("since"), QStringLiteral("0")}}, 1},
        {{{QStringLiteral("other"), QStringLiteral("2")}}, 3},
    };
    for (const Case& c : cases) {
        const SyncHttpResponse response = get(c.query);
        ASSERT_EQ(response.status, 200);
        EXPECT_EQ(SyncPayload::decoded(response.body).entries.size(), c.sent)
            << (c.query.isEmpty() ? std::string("(none)") : c.query.front().second.toStdString());
    }
}

// Every date the program can keep goes out and comes back: the first and last moments the date
// popover gives in zones on either side of UTC, and the moments around 1970, which a first sync
// (no "since", or a "since" of 0 or less) sends like every other, never edited or not.
TEST_F(SyncRoutes, DatesAtBothEndsAndAround1970GoOutWithoutSinceAndComeBack) {
    // Six zones give two moments each and the list around 1970 adds six, so 18 entries are
    // expected in every full answer.
    std::vector<QDateTime> instants;
    for (const char* zone : {"America/New_York", "Asia/Tokyo", "Pacific/Kiritimati", "Pacific/Pago_Pago",
                             "Europe/London", "UTC"}) {
        const LocalCalendar::PickableRange range = LocalCalendar::pickableRange(QTimeZone(zone));
        instants.push_back(range.first);
        instants.push_back(range.last);
    }
    for (qint64 ms : {-86'400'000LL, -1000LL, -1LL, 0LL, 1LL, 1000LL})
        instants.push_back(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    auto journal = addJournal();
    QHash<QUuid, qint64> stored; // by entry, the moment to the second as the payload writes it
    for (const QDateTime& instant : instants) {
        auto entry = addEntry(journal, instant.toUTC().toString(Qt::ISODate), QString(), instant);
        const qint64 ms = instant.toMSecsSinceEpoch();
        // Rounds down to the whole second, before 1970 too. C++ takes the remainder towards zero,
        // so it is shifted to be positive first: for -1 it is -1, then 999, and -1 - 999 = -1000;
        // for 1 it is 1, which gives 0. A plain ms % 1000 would round -1 up to 0.
        stored.insert(entry->id(), ms - ((ms % 1000) + 1000) % 1000);
    }
    context().save();

    const auto since = [](const char* value) {
        return QList<std::pair<QString, QString>>{{QStringLiteral("since"), QLatin1String(value)}};
    };
    // An ordinary comparison with -1 would hold back the entry of a day before 1970, at -86,400
    // seconds; the full count is expected all the same, so values of 0 or less have to act like no
    // "since".
    for (const auto& query : {QList<std::pair<QString, QString>>(), since("0"), since("-0"), since("0.0"),
                              since("-1"), since("-86400.5"), since("-1e300")}) {
        const std::string label = query.isEmpty() ? "(none)" : query.front().second.toStdString();
        const SyncHttpResponse answer = get(query);
        ASSERT_EQ(answer.status, 200) << label;
        const SyncPayload payload = SyncPayload::decoded(answer.body);
        EXPECT_EQ(payload.entries.size(), qsizetype(instants.size())) << label;
        for (const SyncEntryDTO& entry : payload.entries)
            EXPECT_EQ(entry.creationDate.toMSecsSinceEpoch(), stored.value(entry.id))
                << label << " " << entry.title.toStdString();
    }
    // A moment after 1970 is an earlier sync: what was made at or before it stays home.
    const qsizetype later = std::count_if(instants.begin(), instants.end(), [](const QDateTime& instant) {
        // The limit used below, 0.001 seconds, is one millisecond: the entry at 1 ms stays out and
        // the one at 1000 ms goes. The comparison uses the full moment, not the one rounded to
        // seconds.
        return instant.toMSecsSinceEpoch() > 1;
    });
    EXPECT_EQ(SyncPayload::decoded(get(since("0.001")).body).entries.size(), later);

    const SyncHttpResponse sent = get({});
    // The phone sends them back as they came.
    testing::internal::CaptureStdout();
    // The printed line is captured so that it can be added to the failure message, where it tells
    // why the post was refused.
    const SyncHttpResponse back = post(sent.body);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(back.status, 200) << back.body.constData() << printed;
    // Looks at the store after the round trip, since a status of 200 alone would not show that the
    // dates taken in can still be stored.
    for (const auto& entry : context().fetch(FetchDescriptor<JournalEntry>()))
        EXPECT_TRUE(StorableDates::contains(entry->creationDate())) << entry->title().toStdString();
}

// The tombstones an answer carries leave their lists only once the whole answer has reached the
// phone: not when it cannot be made, nor when it is made and not delivered (cut by the lock, a
// closed connection: the server then never calls `delivered`).
TEST_F(SyncRoutes, GetSyncClearsTombstonesOnlyOnceTheAnswerIsDelivered) {
    const QUuid journalID = QUuid::createUuid();
    SyncManager::recordDeletedJournalID(journalID);
    auto entry = addEntry(addJournal(), QStringLiteral("far away"));
    // JSON has no way to write infinity, so this entry makes the whole answer fail after the
    // tombstone was recorded.
    entry->setLatitude(INFINITY);
    context().save();

    testing::internal::CaptureStdout();
    SyncHttpResponse failed = get({});
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(failed.status, 500);
    EXPECT_TRUE(failed.body.startsWith("Sync error: ")) << failed.body.constData();
    EXPECT_TRUE(printed.startsWith(QStringLiteral("❌ GET /sync Failed: ")));
    // The failed answer told the phone nothing, so the deletion must still be listed for the next
    // one.
    EXPECT_EQ(SyncManager::deletedJournalIDs(), QList<QUuid>{journalID});

    // An ordinary latitude makes the same store encodable again, so the next request differs from
    // the failed one in nothing else.
    entry->setLatitude(45.0);
    context().save();
    const SyncHttpResponse answered = get({});
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.headers,
              (QList<std::pair<QByteArray, QByteArray>>{{"Content-Type", "application/json"}}));
    EXPECT_EQ(SyncPayload::decoded(answered.body).deletedJournalIDs, QList<QUuid>{journalID});
    // Gives work queued while the answer was made a chance to run; without it, a clearing that was
    // merely scheduled too early would pass unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(SyncManager::deletedJournalIDs(), QList<QUuid>{journalID}) << "made, not delivered";
    ASSERT_TRUE(answered.delivered);
    // Stands in for the server reporting that the last byte went out. The clearing may come
    // through the event loop, so its effect is awaited rather than read at once.
    answered.delivered();
    EXPECT_TRUE(EventLoopWait::until([] { return SyncManager::deletedJournalIDs().isEmpty(); }));

    // A null context stands for a store that is already closed, and has to give an error answer
    // rather than a crash.
    const SyncHttpResponse closed =
        LocalSyncServer::handleGetSync(getRequest(QStringLiteral("/sync")), nullptr);
    EXPECT_EQ(closed.status, 500);
    EXPECT_EQ(closed.body, QByteArray("Sync error: The store is closed"));
}

// One accepted payload comes first and leaves a single entry. Every refused one after it must
// leave that count at 1, so a refusal shows both in its answer and in the store.
TEST_F(SyncRoutes, PostSyncAnswers) {
    SyncPayload payload;
    payload.serverTimestamp = at(10);
    SyncEntryDTO dto;
    dto.id = QUuid::createUuid();
    dto.title = QStringLiteral("from the phone");
    dto.creationDate = at(5);
    payload.entries.append(dto);

    const SyncHttpResponse ok = post(payload.encoded());
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, QByteArray(R"({"status":"success"})"));
    // The body is compact JSON without spaces: 2 braces, 8 characters for the quoted key, 1 colon
    // and 9 for the quoted value make 20.
    EXPECT_EQ(ok.body.size(), 20);
    EXPECT_TRUE(ok.headers.isEmpty());
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 1);

    struct Case {
        QByteArray body;
        qint64 limit;
        int status;
        const char* bodyStart;
        const char* printed; // the start of the printed line; empty when nothing is printed
    };
    // Keeps the accepted entry and adds ten trashed ones with new ids. The refusal counts only the
    // trashed ones, hence 10 and not 11, and it covers the whole payload: none of the ten may
    // appear in the store.
    SyncPayload massive = payload;
    for (int i = 0; i < 10; ++i) {
        SyncEntryDTO trashed = dto;
        trashed.id = QUuid::createUuid();
        trashed.trashedDate = at(6);
        massive.entries.append(trashed);
    }
    // A raw string does not interpret escapes, so the escape character is joined in between two of
    // them. Unescaped in the output, the sequence it starts would clear the terminal.
    const QByteArray badDate = QByteArray(R"({"serverTimestamp":"now)") + '\x1b' + QByteArray(R"([2J"})");
    const Case cases[] = {
        {"not json", -1, 400, "Invalid payload: The data is not valid JSON",
         "❌ POST /sync Failed: The data is not"},
        {massive.encoded(), -1, 406, "Mass deletion detected",
         "Sync Blocked: Mass deletion of 10 entries detected."},
        {payload.encoded(), 16, 413, "The request body is larger than 16 bytes",
         "❌ POST /sync Failed: The request body is larger than 16 bytes"},
        // The answer quotes the text as received; the printed line shows the escape character escaped.
        {badDate, -1, 400, "Invalid payload: Invalid date: now\x1b[2J",
         "❌ POST /sync Failed: Invalid date: now\\u{1b}[2J"},
    };
    for (const Case& c : cases) {
        // Captured anew for each case, so that a line printed for one cannot satisfy the check of
        // the next.
        testing::internal::CaptureStdout();
        const SyncHttpResponse response = post(c.body, c.limit);
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(response.status, c.status) << c.bodyStart;
        EXPECT_TRUE(response.body.startsWith(c.bodyStart)) << response.body.constData();
        EXPECT_TRUE(printed.startsWith(QString::fromUtf8(c.printed))) << printed.toStdString();
        EXPECT_FALSE(printed.contains(QLatin1Char('\x1b')));
    }
    // Still the one entry from the accepted post.
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 1);

    SyncHttpRequest broken = getRequest(QStringLiteral("/sync"));
    // Hands over one byte and then reports failure, whatever the receiver answered, like a
    // connection lost in the middle of a body.
    broken.readBody = [](const std::function<bool(const char*, size_t)>& receive) {
        return receive("{", 1) && false;
    };
    testing::internal::CaptureStdout();
    const SyncHttpResponse unread = LocalSyncServer::handlePostSync(broken, &context());
    testing::internal::GetCapturedStdout();
    // A body that breaks off is a bad request, told apart from one over the limit, which gets 413.
    EXPECT_EQ(unread.status, 400);
    EXPECT_EQ(unread.body, QByteArray("Invalid payload: The request body could not be read"));
}

// The files are chosen so that each rule has a witness: X has a video and a proxy, Y only a video,
// and the clip is served as it is. Their contents are plain text that differs from file to file,
// so the body shows which one was picked.
TEST_F(SyncRoutes, GetMediaServesProxiesAndNeverAVideoForAnImage) {
    writeFile(mediaPath(QStringLiteral("a.jpg")), "jpeg bytes");
    writeFile(mediaPath(QStringLiteral("SHOT.JPG")), "capitals");
    writeFile(mediaPath(QStringLiteral("X.mov")), "movie");
    writeFile(proxyPath(QStringLiteral("X_proxy.mp4")), "mp4 proxy");
    writeFile(mediaPath(QStringLiteral("Y.mov")), "movie without proxies");
    writeFile(mediaPath(QStringLiteral("clip.m4v")), "m4v");
    writeFile(mediaPath(QString(QStringLiteral("x")) + QChar(0)), "never served");
    struct Case {
        QString path;
        int status;
        const char* type;
        QByteArray body;
    };
    // A request for X.mov is answered with the proxy's bytes and the proxy's type, video/mp4, not
    // the type of the name asked for. A request for an image named Y must not fall back to Y.mov,
    // although the base name matches. Names that are empty, climb out of the folder, hold a null
    // character or name a folder find nothing.
    const Case cases[] = {
        {QStringLiteral("/media/a.jpg"), 200, "image/jpeg", "jpeg bytes"},
        {QStringLiteral("/media/SHOT.JPG"), 200, "image/jpeg", "capitals"},
        {QStringLiteral("/media/X.mov"), 200, "video/mp4", "mp4 proxy"},
        {QStringLiteral("/media/X_proxy.mp4"), 200, "video/mp4", "mp4 proxy"},
        {QStringLiteral("/media/clip.m4v"), 200, "application/octet-stream", "m4v"},
        {QStringLiteral("/media/Y_proxy.jpeg"), 404, nullptr, ""}, // only the video itself exists
        {QStringLiteral("/media/Y.jpg"), 404, nullptr, ""},
        {QStringLiteral("/media/"), 404, nullptr, ""},
        {QStringLiteral("/media/.."), 404, nullptr, ""},
        {QStringLiteral("/media/../default.sqlite"), 404, nullptr, ""},
        {QStringLiteral("/media/x") + QChar(0), 404, nullptr, ""},
        {QStringLiteral("/media/Proxies"), 404, nullptr, ""}, // a folder
        {QStringLiteral("/media/missing.png"), 404, nullptr, ""},
    };
    for (const Case& c : cases) {
        const SyncHttpResponse response = LocalSyncServer::handleGetMedia(getRequest(c.path));
        EXPECT_EQ(response.status, c.status) << c.path.toStdString();
        EXPECT_EQ(bodyOf(response), c.body) << c.path.toStdString();
        // The type is null for the 404 rows, where no header at all is expected.
        if (c.type)
            EXPECT_EQ(response.headers,
                      (QList<std::pair<QByteArray, QByteArray>>{{"Content-Type", QByteArray(c.type)}}));
        else
            EXPECT_TRUE(response.headers.isEmpty()) << c.path.toStdString();
    }
}

TEST_F(SyncRoutes, PostMediaWritesExactlyTheNamedFileOrNothing) {
    writeFile(mediaPath(QStringLiteral("X.png")), "png");
    writeFile(mediaPath(QStringLiteral("old.jpg")), "old");

    // "X.jpg" resolves to the stored "X.png"; the upload must not land there.
    SyncHttpResponse response = upload(QStringLiteral("X.jpg"), "jpg");
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.isEmpty() && response.headers.isEmpty());
    EXPECT_EQ(readFile(mediaPath(QStringLiteral("X.jpg"))), QByteArray("jpg"));
    EXPECT_EQ(readFile(mediaPath(QStringLiteral("X.png"))), QByteArray("png"));

    // The same name again replaces the content instead of being refused or stored beside the old
    // file.
    EXPECT_EQ(upload(QStringLiteral("old.jpg"), "new").status, 200);
    EXPECT_EQ(readFile(mediaPath(QStringLiteral("old.jpg"))), QByteArray("new"));

    // Taken after the good uploads, so that every later failure can be compared with it in one go
    // at the end.
    const QStringList before = mediaListing();
    for (const QString& name :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a\nb")}) {
        testing::internal::CaptureStdout();
        response = upload(name, "evil");
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.body, QByteArray("Media save error: invalid file name"));
        // The whole output is compared, not just its start: one line with a fixed text, which does
        // not repeat the name, so the newline in "a\nb" cannot break it in two.
        EXPECT_EQ(printed, QStringLiteral("❌ POST /media Failed: invalid file name\n"));
    }
    SyncHttpRequest traversal = SyncHttpRequest::withBody(QStringLiteral("/media/../../escaped.jpg"), "evil");
    testing::internal::CaptureStdout();
    EXPECT_EQ(LocalSyncServer::handlePostMedia(traversal).status, 200); // the last piece only: "escaped.jpg"
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(QFileInfo::exists(mediaPath(QStringLiteral("escaped.jpg"))));
    // Removed again, or the comparison with the earlier listing would fail on a file that was
    // rightly stored.
    QFile::remove(mediaPath(QStringLiteral("escaped.jpg")));

    testing::internal::CaptureStdout();
    // Five bytes against a limit of four. No "big.mov" existed before, so even an empty file left
    // under that name would change the listing.
    const SyncHttpResponse tooLarge = upload(QStringLiteral("big.mov"), "12345", 4);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.body, "The request body is larger than 4 bytes");
    SyncHttpRequest cut = SyncHttpRequest::withBody(QStringLiteral("/media/old.jpg"), QByteArray());
    // Three bytes arrive and then the reader reports failure. The target is an existing file on
    // purpose: its old content has to survive, so the new bytes may take its place only once the
    // body is complete.
    cut.readBody = [](const std::function<bool(const char*, size_t)>& receive) {
        return receive("par", 3) && false;
    };
    response = LocalSyncServer::handlePostMedia(cut);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, QByteArray("Media save error: The request body could not be read"));
    EXPECT_EQ(readFile(mediaPath(QStringLiteral("old.jpg"))), QByteArray("new"));
    EXPECT_EQ(mediaListing(), before); // no partial or temporary file left behind

    // A body that arrives in many pieces is stored whole.
    SyncHttpRequest pieces = SyncHttpRequest::withBody(QStringLiteral("/media/pieces.bin"), QByteArray());
    // Stops as soon as the receiver declines a piece, as a body reader has to. Otherwise it
    // delivers 100 pieces of 10 bytes, 1000 in all, and their order shows in the repeated digits.
    pieces.readBody = [](const std::function<bool(const char*, size_t)>& receive) {
        for (int i = 0; i < 100; ++i) {
            if (!receive("0123456789", 10))
                return false;
        }
        return true;
    };
    EXPECT_EQ(LocalSyncServer::handlePostMedia(pieces).status, 200);
    EXPECT_EQ(readFile(mediaPath(QStringLiteral("pieces.bin"))), QByteArray("0123456789").repeated(100));
}

// JPEGs laid out as cameras and editors write them, sent by the phone: each is answered with its
// proxy (a JPEG made from it, in the proxies folder); only a frame known to be over the decode limit
// has none, and is answered with itself.
TEST_F(SyncRoutes, UploadedJpegsOfEveryLayoutAreServedAsProxies) {
    const QList<MediaFixtures::JpegLayout> layouts = MediaFixtures::jpegLayouts();
    // An empty list would let the loop pass without checking anything.
    ASSERT_FALSE(layouts.isEmpty());
    for (const MediaFixtures::JpegLayout& layout : layouts) {
        SCOPED_TRACE(layout.name.toStdString());
        ASSERT_EQ(upload(layout.name, layout.bytes).status, 200);
        // Cuts off the last suffix only, so a name such as "a.b.jpg" keeps "a.b", and the proxy's
        // name is built on that.
        const QString base = QFileInfo(layout.name).completeBaseName();
        // Asks for the proxy by its own name, as a list thumbnail does. For a frame over the limit
        // there is no such file, and the original has to answer in its place.
        const SyncHttpResponse response = LocalSyncServer::handleGetMedia(
            getRequest(QStringLiteral("/media/") + base + QStringLiteral("_proxy.jpeg")));
        ASSERT_EQ(response.status, 200);
        ASSERT_TRUE(response.file);
        // The path tells which file was opened; the bytes alone would not show that a picture came
        // from the proxies folder. Both sides are made absolute so that only the file matters, not
        // how its path was written.
        const QString served = QFileInfo(response.file->fileName()).absoluteFilePath();
        const QByteArray body = bodyOf(response);
        if (layout.shown) {
            EXPECT_EQ(served, QFileInfo(proxyPath(base + QStringLiteral("_proxy.jpeg"))).absoluteFilePath());
            // Decoding the body shows that the proxy is a whole JPEG, and its size that the frame
            // was read with the right dimensions.
            EXPECT_EQ(QImage::fromData(body, "jpeg").size(), QSize(320, 240));
        } else {
            EXPECT_EQ(served, QFileInfo(mediaPath(layout.name)).absoluteFilePath());
            EXPECT_EQ(body, layout.bytes);
        }
    }
}

// Files that make their decoder take far more than their size suggests (an MNG whose 16 × 16 frame
// holds a picture of 20,000²; JPEGs of 100,000 empty segments; a PDF whose content inflates to 300
// MB twice; a ProRes video whose frames take 512 MiB each decoded), sent by the phone beside
// ordinary ones and asked for again: each ordinary one is answered with its proxy (a JPEG, an MP4
// for a video), each hostile one with itself, and every decode stays within the decode limit, every
// video's export within its bound, by the decoder's own account.
TEST_F(SyncRoutes, UploadedHostileMediaAreServedWithEveryDecodeWithinTheLimit) {
    // Both are created before the first upload, so that the decodes and exports caused below fall
    // within their lifetime.
    DecodeAccounts accounts;
    DecoderWatch watch;
    const std::vector<HostileMedia::Sample> pictures = HostileMedia::samples();
    const std::vector<HostileMedia::Sample> videos = HostileMedia::videos();
    // One loop serves both lists; comparing the address of the table tells whether its samples are
    // videos, which decides the suffix of the proxy and how the body is checked.
    for (const auto* table : {&pictures, &videos}) {
        const bool video = table == &videos;
        for (const HostileMedia::Sample& sample : *table) {
            SCOPED_TRACE(sample.name.toStdString());
            ASSERT_EQ(upload(sample.name, sample.bytes).status, 200);
            // Asks for the uploaded name itself, unlike the test of JPEG layouts, so the server
            // has to choose between the proxy and the original.
            const SyncHttpResponse response =
                LocalSyncServer::handleGetMedia(getRequest(QStringLiteral("/media/") + sample.name));
            ASSERT_EQ(response.status, 200);
            ASSERT_TRUE(response.file);
            const QString served = QFileInfo(response.file->fileName()).absoluteFilePath();
            const QString proxy = QFileInfo(sample.name).completeBaseName() +
                                  (video ? QStringLiteral("_proxy.mp4") : QStringLiteral("_proxy.jpeg"));
            if (sample.shown) {
                EXPECT_EQ(served, QFileInfo(proxyPath(proxy)).absoluteFilePath());
                // A picture's proxy is decoded to show that it is a real JPEG; for a video, the
                // path served is the check.
                if (!video) {
                    EXPECT_FALSE(QImage::fromData(bodyOf(response), "jpeg").isNull());
                }
            } else {
                EXPECT_EQ(served, QFileInfo(mediaPath(sample.name)).absoluteFilePath());
                EXPECT_EQ(bodyOf(response), sample.bytes);
                // Nothing may stay in the proxies folder after a refused decode, since a broken
                // file there could be served on a later request.
                EXPECT_FALSE(QFile::exists(proxyPath(proxy)));
            }
        }
    }
    // Checked after all the samples, and separately: pictures against the decode limit, videos
    // against the bound of an export. Each gets the number of samples sent, hostile ones included.
    accounts.expectEachWithinTheLimit(qsizetype(pictures.size()));
    watch.expectEachProxyExportWithinItsLimit(videos.size());
}

// A photo the phone sends again under its name replaces the old one wherever it is shown: the proxy
// the phone gets back is made from the new file, and the thumbnails cached for the attachments the
// file stands for (those of its base name, whose list thumbnail is "<base>_proxy.jpeg") go, with a
// word to the views; other attachments keep theirs.
TEST_F(SyncRoutes, PostMediaOverAPhotoDropsWhatWasMadeFromTheOldOne) {
    MediaFixtures::putSolidPhoto(mediaPath(QStringLiteral("P.jpeg")), Qt::red);
    MediaFixtures::putSolidPhoto(mediaPath(QStringLiteral("Q.jpeg")), Qt::red);
    auto entry = addEntry(addJournal(), QStringLiteral("photos"));
    const QUuid photo = addAttachment(entry, QStringLiteral("P.jpeg"))->id();
    // Shares the base name P with the first attachment but has no file of its own here, so it is
    // linked to the upload by that name alone.
    const QUuid sameBase = addAttachment(entry, QStringLiteral("P.HEIC"))->id();
    const QUuid other = addAttachment(entry, QStringLiteral("Q.jpeg"))->id();
    context().save();
    // Gives an invalid colour when the bytes are no picture; its red and green are both 0, so the
    // colour checks fail instead of reading a null image.
    const auto centre = [](const QByteArray& bytes) {
        const QImage image = QImage::fromData(bytes);
        return image.isNull() ? QColor() : MediaFixtures::colorAt(image, 0.5, 0.5);
    };
    const auto served = [&] {
        return bodyOf(LocalSyncServer::handleGetMedia(getRequest(QStringLiteral("/media/P.jpeg"))));
    };
    // More than a check of the start: this request lets the server make a proxy from the red file.
    // Without it there would be nothing stale for the upload to replace.
    ASSERT_TRUE(MediaFixtures::isReddish(centre(served())));
    // Only the presence of a thumbnail is tested later, so a small picture with no particular
    // content will do for all three.
    for (const QUuid& id : {photo, sameBase, other})
        ThumbnailCache::shared().setObject(id, QImage(8, 8, QImage::Format_RGB32));

    QImage green(400, 300, QImage::Format_RGB32);
    green.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && green.save(&buffer, "JPEG"));
    // A spy records only what is emitted after it is made, so it has to stand before the upload.
    QSignalSpy replaced(&AppEvents::instance(), &AppEvents::mediaFileReplaced);
    // Calls the handler directly because upload() passes no store, and the attachments that belong
    // to the file are looked up there.
    SyncHttpRequest request = SyncHttpRequest::withBody(QStringLiteral("/media/P.jpeg"), bytes);
    ASSERT_EQ(LocalSyncServer::handlePostMedia(request, &context()).status, 200);

    const QColor now = centre(served());
    // JPEG is lossy, so pure green does not come back exactly; the bounds still rule out red and
    // any mixture from the old picture.
    EXPECT_TRUE(now.green() > 200 && now.red() < 60) << now.name().toStdString();
    EXPECT_FALSE(ThumbnailCache::shared().object(photo));
    EXPECT_FALSE(ThumbnailCache::shared().object(sameBase));
    // Shows that the upload drops chosen thumbnails rather than emptying the cache.
    EXPECT_TRUE(ThumbnailCache::shared().object(other));
    // One upload gives one signal for both attachments, not one for each.
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced.front().at(0).toString(), QStringLiteral("P.jpeg"));
    QList<QUuid> told = replaced.front().at(1).value<QList<QUuid>>();
    // The order of the ids is no part of what is tested, so both lists are sorted before they are
    // compared.
    std::sort(told.begin(), told.end());
    QList<QUuid> expected{photo, sameBase};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(told, expected);
    // The cache is shared by the whole process, so it is emptied to keep these thumbnails out of
    // later tests.
    ThumbnailCache::shared().removeAllObjects();
}
