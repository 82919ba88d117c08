/*
 * Follows photos, GIFs and videos from the file a user picks to a stored entry. The first tests
 * fix the plain rules: new names, reference text, and the place read from a photo's GPS fields.
 * The fixture tests then run the path itself: copyFiles puts staged copies into the media folder,
 * importMedia stores the records and offers the references to the host, and if the host refuses
 * them they go into the entry's own body. Other tests cut that path short, by a lost process or a
 * deleted entry, or take media out again with deleteAttachment.
 */
#include "editor/MediaImporter.h"
#include "editor/PhotoLocationReader.h"
#include "platform/Clock.h"
#include "platform/Gazetteer.h"
#include "store/Attachment.h"
#include "store/LocalMediaManager.h"
#include "store/MediaCopy.h"
#include "store/MediaFixtures.h"
#include "store/TemporaryDirectoryCleaner.h"
#include "support/BytesRead.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"
#include "sync/SyncManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A JPEG with the GPS fields a camera writes.
void writeGeotaggedPhoto(const QString& path, const char* latitude, const char* latitudeRef,
                         const char* longitude, const char* longitudeRef) {
    // The picture has to exist first, since the tags are added to a finished file and written back
    // into it.
    MediaFixtures::writePhoto(path, QSize(64, 48));
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    // A null argument leaves its tag out altogether, which is how the cases with a missing
    // reference or latitude are made. The values are texts of three fractions: degrees, minutes
    // and seconds.
    if (latitude)
        exif["Exif.GPSInfo.GPSLatitude"] = std::string(latitude);
    if (latitudeRef)
        exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string(latitudeRef);
    if (longitude)
        exif["Exif.GPSInfo.GPSLongitude"] = std::string(longitude);
    if (longitudeRef)
        exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string(longitudeRef);
    image->writeMetadata();
}

// A file that cannot be opened gives empty bytes, so a missing copy compares unequal to a source
// that has content.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(MediaImportRules, NamesReferencesAndTheDraftSeparator) {
    // New names are an upper-case UUID, a dot and the source's extension in its own case. The dot
    // stays even if the source has no extension, as with "scan" below.
    const QRegularExpression uuidName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\."));
    const QString jpg = MediaImporter::newFileName(QStringLiteral("/pictures/Holiday.JPG"));
    EXPECT_TRUE(uuidName.match(jpg).hasMatch()) << jpg.toStdString();
    EXPECT_TRUE(jpg.endsWith(QStringLiteral(".JPG")));
    EXPECT_TRUE(MediaImporter::newFileName(QStringLiteral("/pictures/scan")).endsWith(QLatin1Char('.')));
    // Two files with the same name must not collide in the media folder, so the name is fresh on
    // every call and owes nothing to the source's base name.
    EXPECT_NE(MediaImporter::newFileName(QStringLiteral("a.png")),
              MediaImporter::newFileName(QStringLiteral("a.png")));

    for (const char* video : {"mp4", "MOV", "m4v", "Mp4"})
        EXPECT_TRUE(MediaImporter::isVideoExtension(QString::fromLatin1(video))) << video;
    // The argument is compared as a whole: "mov.jpg" does not count as a video because it starts
    // with "mov".
    for (const char* other : {"gif", "jpeg", "", "mpg", "mov.jpg"})
        EXPECT_FALSE(MediaImporter::isVideoExtension(QString::fromLatin1(other))) << other;

    EXPECT_EQ(MediaImporter::reference(QStringLiteral("A.MOV"), true),
              QStringLiteral("\n![](video:A.MOV)\n"));
    const QString refs = MediaImporter::reference(QStringLiteral("B.jpg"), false);
    // A reference already begins with a line break, so "abc" plus the separator gives an empty
    // line between the text and the picture. A draft that ends in a line break gets no second one,
    // and an empty draft gets none.
    const std::pair<const char*, QString> drafts[] = {
        {"abc", QStringLiteral("abc\n") + refs},
        {"abc\n", QStringLiteral("abc\n") + refs},
        {"", refs},
    };
    for (const auto& [draft, expected] : drafts)
        EXPECT_EQ(MediaImporter::appendingReferences(QString::fromLatin1(draft), refs), expected) << draft;
    // With nothing to append, the separator must not be added either, or a failed import would
    // change the draft.
    EXPECT_EQ(MediaImporter::appendingReferences(QStringLiteral("abc"), QString()), QStringLiteral("abc"));
}

TEST(PhotoLocation, ReadsSignedDegreesFromExif) {
    QTemporaryDir dir;
    struct Case {
        const char* lat;
        const char* latRef;
        const char* lon;
        const char* lonRef;
        std::optional<std::pair<double, double>> expected;
    };
    // Degrees are d + m/60 + s/3600, negative for "S" and "W": 151 + 12/60 + 36/3600 = 151.21 for
    // the first longitude. Half a position is no position, so one missing or unusable part empties
    // the whole result.
    const Case cases[] = {
        {"33/1 52/1 4/1", "S", "151/1 12/1 36/1", "E",
         std::make_pair(-(33 + 52 / 60.0 + 4 / 3600.0), 151.21)},
        {"40/1 26/1 46/1", "N", "79/1 58/1 56/1", "W",
         std::make_pair(40 + 26 / 60.0 + 46 / 3600.0, -(79 + 58 / 60.0 + 56 / 3600.0))},
        {"10/1 0/1 0/1", "s", "20/1 0/1 0/1", "w",
         std::make_pair(10.0, 20.0)},                                     // references are case-sensitive
        {"33/1 52/1 4/1", nullptr, "151/1 12/1 36/1", "E", std::nullopt}, // a reference missing
        {nullptr, nullptr, "151/1 12/1 36/1", "E", std::nullopt},
        {"33/0 52/1 4/1", "N", "151/1 12/1 36/1", "E", std::nullopt}, // a zero denominator
        {"95/1 0/1 0/1", "N", "10/1 0/1 0/1", "E", std::nullopt},     // beyond a pole
    };
    int n = 0;
    for (const Case& c : cases) {
        // `n` has moved on by the time the checks print it, so a failure message counts the cases
        // from 1 while the file names count from 0.
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(n++));
        writeGeotaggedPhoto(path, c.lat, c.latRef, c.lon, c.lonRef);
        const auto position = PhotoLocationReader::read(path);
        // This has to stop the test on a mismatch, because the block below reads `c.expected`
        // whenever a position was found.
        ASSERT_EQ(position.has_value(), c.expected.has_value()) << n;
        if (position) {
            EXPECT_NEAR(position->latitude, c.expected->first, 1e-9) << n;
            EXPECT_NEAR(position->longitude, c.expected->second, 1e-9) << n;
        }
    }
    MediaFixtures::writePhoto(dir.filePath(QStringLiteral("plain.jpg")), QSize(8, 8));
    EXPECT_FALSE(PhotoLocationReader::read(dir.filePath(QStringLiteral("plain.jpg"))));
    EXPECT_FALSE(PhotoLocationReader::read(dir.filePath(QStringLiteral("missing.jpg"))));
    QFile junk(dir.filePath(QStringLiteral("junk.jpg")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A damaged file must give an empty result by a normal return; an exception that escaped from
    // `read` would fail the test.
    junk.write(QByteArray::fromHex("ffd8ffe10010457869660000") + "garbage");
    junk.close();
    EXPECT_FALSE(PhotoLocationReader::read(junk.fileName()));
}

// A picked file of any size costs the place reading no more than a photo: a 2 GB (sparse) file
// holding only a file-type box, and a geotagged photo with 40 MB behind its picture, are read only
// as far as the limit, and the photo still gives its place.
TEST(PhotoLocation, ReadsOnlyAsFarAsTheLimitWhateverTheFileSize) {
    QTemporaryDir dir;
    QFile huge(dir.filePath(QStringLiteral("huge.heic")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // The length is passed because the literal contains zero bytes, and the array would otherwise
    // end at the first of them.
    huge.write(QByteArray("\0\0\0\x18"
                          "ftypheic\0\0\0\0mif1heic",
                          24));
    // The cast matters: 2 shifted by 30 does not fit a 32-bit int. Growing the file by resize
    // writes no data, so the test stays quick.
    ASSERT_TRUE(huge.resize(qint64(2) << 30));
    huge.close();
    const QString photo = dir.filePath(QStringLiteral("padded.jpg"));
    writeGeotaggedPhoto(photo, "38/1 42/1 0/1", "N", "9/1 8/1 0/1", "W");
    QFile padded(photo);
    ASSERT_TRUE(padded.open(QIODevice::Append));
    // The padding lies behind the end of the picture, where a reader that loads the whole file
    // would still pay for it.
    padded.write(QByteArray(40 << 20, 'x'));
    padded.close();

    // The counter covers the whole process, so it is sampled right around the two reads and
    // nothing else should be read in between.
    const qint64 before = processBytesRead();
    EXPECT_FALSE(PhotoLocationReader::read(huge.fileName()));
    const std::optional<PhotoLocationReader::Position> position = PhotoLocationReader::read(photo);
    const qint64 read = processBytesRead() - before;
    ASSERT_TRUE(position);
    EXPECT_NEAR(position->latitude, 38.7, 1e-9);
    EXPECT_NEAR(position->longitude, -(9 + 8 / 60.0), 1e-9);
    // The budget is one limit for either file, plus 1 MiB for whatever else the process reads
    // meanwhile.
    EXPECT_LE(read, 2 * PhotoLocationReader::readLimit + (1 << 20));
}

// Keeps the picked sources in a temporary folder of their own, apart from the media folder the
// importer fills, so that listing the latter shows just what the import left there.
class MediaImport : public StoreFixture {
protected:
    QTemporaryDir picked;
    MediaImporter importer{Gazetteer::shared()};

    QString media(const QString& name) {
        return LocalMediaManager::shared().mediaFilePath(name).value_or(QString());
    }
    QString pick(const QString& name) { return picked.filePath(name); }
};

TEST_F(MediaImport, CopiesStreamedUnderNewNamesAndTakesTheFirstGeotag) {
    MediaFixtures::writePhoto(pick("plain.jpg"), QSize(40, 30));
    writeGeotaggedPhoto(pick("lisbon.jpeg"), "38/1 43/1 0/1", "N", "9/1 8/1 0/1", "W");
    writeGeotaggedPhoto(pick("sydney.jpg"), "33/1 52/1 0/1", "S", "151/1 12/1 0/1", "E");
    MediaFixtures::writeGif(pick("loop.GIF"), QSize(32, 32));
    QFile movie(pick("clip.MOV"));
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    // The odd 17 bytes make the last piece a short one, so a copy that handles only full pieces
    // would lose the end.
    movie.write(QByteArray(3 * 1024 * 1024 + 17, 'v')); // more than one chunk
    movie.close();
    // Opening a pipe for reading blocks until somebody writes to it. Nobody does here, so an
    // importer that did not skip it would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pick("pipe.jpg")).constData(), 0600), 0);

    const QStringList paths{pick("plain.jpg"),  pick("missing.jpg"), pick("pipe.jpg"), pick("lisbon.jpeg"),
                            pick("sydney.jpg"), pick("loop.GIF"),    pick("clip.MOV")};
    std::atomic<qint64> copied{0};
    const MediaImporter::CopyResult result = MediaImporter::copyFiles(paths, Gazetteer::shared(), &copied);

    ASSERT_EQ(result.files.size(), 5); // the missing file and the pipe are skipped
    // The sources without the two skipped ones, in the order they were picked, so that index `i`
    // means the same file in both lists.
    const QStringList sources{"plain.jpg", "lisbon.jpeg", "sydney.jpg", "loop.GIF", "clip.MOV"};
    QString markdown;
    for (int i = 0; i < result.files.size(); ++i) {
        const auto& file = result.files[i];
        // Whole under a hidden name, waiting for its record; not yet under its own.
        EXPECT_EQ(contents(media(MediaCopy::stagedName(file.filename))), contents(pick(sources[i])))
            << file.filename.toStdString();
        EXPECT_FALSE(QFile::exists(media(file.filename)));
        // The extension keeps its case, so "loop.GIF" must still end in ".GIF".
        EXPECT_TRUE(file.filename.endsWith(QLatin1Char('.') + LocalMediaManager::pathExtension(sources[i])));
        EXPECT_EQ(file.isVideo, i == 4);
        markdown += MediaImporter::reference(file.filename, file.isVideo);
    }
    EXPECT_EQ(result.markdown, markdown);
    EXPECT_TRUE(result.markdown.contains(QStringLiteral("![](photo:") + result.files[3].filename));
    // The progress counter has to end at exactly the bytes of the five copied files; the skipped
    // ones add nothing.
    EXPECT_EQ(copied.load(), QFileInfo(pick("clip.MOV")).size() + QFileInfo(pick("plain.jpg")).size() +
                                 QFileInfo(pick("lisbon.jpeg")).size() +
                                 QFileInfo(pick("sydney.jpg")).size() + QFileInfo(pick("loop.GIF")).size());
    // No half-written files are left in the media folder: only the five copies.
    QStringList staged;
    for (const auto& file : result.files)
        staged << MediaCopy::stagedName(file.filename);
    staged.sort();
    QStringList listed = MediaFixtures::filesIn(LocalMediaManager::shared().mediaDirectoryURL());
    // This name is not one of the copies, so it is left out. Both lists are sorted because the
    // folder's order has nothing to do with the order of import.
    listed.removeAll(QStringLiteral("Proxies"));
    listed.sort();
    EXPECT_EQ(listed, staged);

    // The first picked photo with a place wins: plain.jpg has none, and lisbon.jpeg comes before
    // sydney.jpg.
    ASSERT_TRUE(result.geotag);
    EXPECT_NEAR(result.geotag->latitude, 38 + 43 / 60.0, 1e-9);
    EXPECT_NEAR(result.geotag->longitude, -(9 + 8 / 60.0), 1e-9);
    EXPECT_EQ(result.geotag->locationName, QStringLiteral("Lisbon, Lisbon District"));
}

// The references go into the open draft (saved with its next write-back); the media records are
// stored at once, so that after a crash the references the recovery file brings back find their
// media, not blank tiles.
TEST_F(MediaImport, FinishesIntoTheOpenDraftAndStoresTheRecordsAtOnce) {
    auto entry = addEntry(addJournal(), QStringLiteral("Trip"), QStringLiteral("Stored body"));
    context().save();
    MediaFixtures::writePhoto(pick("a.jpg"), QSize(16, 16));
    MediaFixtures::writeGif(pick("b.GIF"), QSize(16, 16));

    QString draft = QStringLiteral("Typed");
    int notified = 0;
    // The host stands in for the open editor. Returning true from takeIntoDraft tells the importer
    // that the references are taken care of; false leaves them to the entry's body, as the next
    // test shows.
    MediaImporter::Host host;
    host.takeIntoDraft = [&](const std::shared_ptr<JournalEntry>& e, const QString& md, const auto&) {
        if (e != entry)
            return false;
        draft = MediaImporter::appendingReferences(draft, md);
        return true;
    };
    host.notifyEntryChanged = [&](const std::shared_ptr<JournalEntry>& e) {
        EXPECT_EQ(e, entry);
        ++notified;
    };
    QCoro::Task<> task = importer.importMedia({pick("a.jpg"), pick("b.GIF")}, entry, context(), host);
    // The import goes on in the event loop, so the test has to run it until the entry is reported
    // as changed.
    EventLoopWait::until([&] { return notified > 0; });
    ASSERT_EQ(notified, 1);

    const auto& attachments = entry->attachments();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0]->typeRaw(), QStringLiteral("photo"));
    EXPECT_EQ(attachments[1]->typeRaw(), QStringLiteral("gif"));
    EXPECT_EQ(draft, QStringLiteral("Typed\n") + MediaImporter::reference(attachments[0]->filename(), false) +
                         MediaImporter::reference(attachments[1]->filename(), false));
    EXPECT_EQ(entry->bodyText(), QStringLiteral("Stored body")); // the draft carries it until the next flush
    EXPECT_TRUE(entry->modifiedDate());
    EXPECT_FALSE(context().hasChanges());

    // `attachments` refers into the entry, so the name and the id are copied before the entry is
    // released.
    const QString photo = attachments[0]->filename();
    const QUuid id = entry->id();
    entry.reset();
    // Reading through a fresh store proves that the records were written, not merely held by the
    // objects in memory.
    reopenStore();
    const auto stored =
        context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->bodyText(), QStringLiteral("Stored body"));
    ASSERT_EQ(stored.front()->attachments().size(), 2u);
    EXPECT_EQ(stored.front()->attachments()[0]->filename(), photo);
}

// The host refuses the references because it now shows another entry. They must then land in the
// entry the import was started for, and the draft on screen must stay as it is.
TEST_F(MediaImport, AnEditorThatMovedOnMidCopyLeavesTheReferencesWithTheirEntry) {
    auto journal = addJournal();
    auto started = addEntry(journal, QStringLiteral("Started here"), QStringLiteral("Body of A"));
    auto other = addEntry(journal, QStringLiteral("Moved to"), QStringLiteral("Body of B"));
    context().save();
    MediaFixtures::writePhoto(pick("a.jpg"), QSize(16, 16));

    std::shared_ptr<JournalEntry> shown = started;
    QString draftOfShown = other->bodyText();
    bool finished = false;
    MediaImporter::Host host;
    host.takeIntoDraft = [&](const std::shared_ptr<JournalEntry>& e, const QString& md, const auto&) {
        if (e != shown)
            return false;
        draftOfShown += md;
        return true;
    };
    host.notifyEntryChanged = [&](const std::shared_ptr<JournalEntry>&) { finished = true; };
    QCoro::Task<> task = importer.importMedia({pick("a.jpg")}, started, context(), host);
    // The switch happens before the event loop runs again, so the importer has not yet asked the
    // host and will find the new entry shown.
    shown = other; // the user switched entries while the copy ran
    EventLoopWait::until([&] { return finished; });
    ASSERT_TRUE(finished);

    EXPECT_EQ(draftOfShown, QStringLiteral("Body of B"));
    EXPECT_TRUE(other->attachments().empty());
    ASSERT_EQ(started->attachments().size(), 1u);
    const QString name = started->attachments().front()->filename();
    // The body gets the same separator as a draft would: one line break, then the one the
    // reference begins with.
    EXPECT_EQ(started->bodyText(), QStringLiteral("Body of A\n") + MediaImporter::reference(name, false));
    // The preview text was brought up to date with the body, and the reference markup does not
    // appear in it.
    EXPECT_EQ(started->previewSnippet(), QStringLiteral("Body of A"));
    EXPECT_FALSE(context().hasChanges()); // saved with its entry

    reopenStore();
    auto stored = context().fetch(FetchDescriptor<JournalEntry>(
        Predicate::equal(QStringLiteral("title"), QStringLiteral("Started here"))));
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored.front()->attachments().size(), 1u);
    EXPECT_TRUE(stored.front()->bodyText().contains(name));
}

// The program ends in the middle of an Add Photo of several files (killed, the power cut): the
// files copied so far have no record, and the next start removes them; a copy whose record was
// stored before the end is put in place, so its entry finds it.
TEST_F(MediaImport, AnAddCutShortLeavesNoFileWithoutARecordAfterTheNextStart) {
    auto entry = addEntry(addJournal(), QStringLiteral("Trip"));
    context().save();
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        MediaFixtures::writePhoto(pick(name), QSize(16, 16));
    // The copies of the first files were made; the process ended before their records.
    const MediaImporter::CopyResult cut =
        MediaImporter::copyFiles({pick("a.jpg"), pick("b.jpg")}, Gazetteer::shared());
    ASSERT_EQ(cut.files.size(), 2);
    // Another add whose records reached the store just before the end.
    const MediaImporter::CopyResult saved = MediaImporter::copyFiles({pick("c.jpg")}, Gazetteer::shared());
    ASSERT_EQ(saved.files.size(), 1);
    // Only this copy gets a record. It still lies under its staged name, since nothing in this
    // test has moved it.
    const QString kept = saved.files.front().filename;
    auto record = Attachment::make(kept, AttachmentType::photo);
    context().insert(record);
    entry->appendAttachment(record);
    context().save();

    // The next start, a moment later.
    {
        // The moved clock makes the copies a few seconds old when the sweep starts, and the block
        // keeps it to the sweep.
        const ManualClock nextStart(QDateTime::currentDateTimeUtc().addSecs(5));
        startTemporaryDirectorySweep(container);
    }

    QStringList listed = MediaFixtures::filesIn(LocalMediaManager::shared().mediaDirectoryURL());
    listed.removeAll(QStringLiteral("Proxies"));
    // The two copies without a record are gone, and the third is listed under its own name, no
    // longer the staged one.
    EXPECT_EQ(listed, QStringList{kept});
    EXPECT_EQ(contents(media(kept)), contents(pick("c.jpg")));
}

TEST_F(MediaImport, AnEntryDeletedMidCopyLeavesNoFileBehind) {
    auto entry = addEntry(addJournal(), QStringLiteral("Going"));
    context().save();
    MediaFixtures::writePhoto(pick("a.jpg"), QSize(16, 16));
    bool finished = false;
    // The host passed below is empty, so there is no change notice to wait for; the importer's own
    // signal marks the end.
    QObject::connect(&importer, &MediaImporter::importFinished, [&] { finished = true; });
    QCoro::Task<> task = importer.importMedia({pick("a.jpg")}, entry, context(), {});
    // The import has been started but its result has not been handled yet, so the importer must
    // notice on its return that the entry is gone.
    context().remove(entry);
    context().save();
    EventLoopWait::until([&] { return finished; });
    ASSERT_TRUE(finished);
    // The filter matches ".jpg" anywhere in a name, so a copy is found whatever is put before or
    // after it.
    EXPECT_TRUE(
        MediaFixtures::filesIn(LocalMediaManager::shared().mediaDirectoryURL()).filter(".jpg").isEmpty());
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Attachment>()), 0);
}

// Deleting an attachment edits the text handed in and returns the result, while the record goes
// from the store at once. References are matched by file name and kind, so a reference by id, or
// one with the other kind, is left standing.
TEST_F(MediaImport, RemovalStripsBothReferenceFormsRecordsTheTombstoneAndKeepsTheFile) {
    auto entry = addEntry(addJournal(), QStringLiteral("With media"));
    auto photo = addAttachment(entry, QStringLiteral("P.jpeg"));
    auto m4vVideo = addAttachment(entry, QStringLiteral("V.m4v"), AttachmentType::video);
    auto m4vPhoto = addAttachment(entry, QStringLiteral("W.m4v"), AttachmentType::photo);
    auto movNamed = addAttachment(entry, QStringLiteral("M.MOV"), AttachmentType::photo);
    context().save();
    MediaFixtures::writePhoto(media("P.jpeg"), QSize(8, 8));

    const QString text = QStringLiteral("a ![](photo:P.jpeg) b\n![](P.jpeg)\n![](photo:P.jpeg)\n![](%1)\n"
                                        "![](video:V.m4v) ![](photo:W.m4v) ![](video:W.m4v) ![](photo:M.MOV)")
                             .arg(photo->id().toString(QUuid::WithoutBraces));
    // An empty optional becomes an empty string, which fails the comparison below. Just the
    // references are cut out: the spaces around the first leave "a  b", and the line breaks of the
    // next two remain as empty lines.
    QString after = MediaImporter::deleteAttachment(photo, entry, context(), text).value_or(QString());
    EXPECT_EQ(after,
              QStringLiteral(
                  "a  b\n\n\n![](%1)\n![](video:V.m4v) ![](photo:W.m4v) ![](video:W.m4v) ![](photo:M.MOV)")
                  .arg(photo->id().toString(QUuid::WithoutBraces)));
    after = MediaImporter::deleteAttachment(m4vVideo, entry, context(), after).value_or(QString());
    after = MediaImporter::deleteAttachment(m4vPhoto, entry, context(), after).value_or(QString());
    after = MediaImporter::deleteAttachment(movNamed, entry, context(), after).value_or(QString());
    // An m4v stored as a photo is looked for as a photo; a name ending in ".MOV" counts as a video
    // whatever its record says, so its "photo" reference stays.
    EXPECT_TRUE(after.endsWith(QStringLiteral("\n  ![](video:W.m4v) ![](photo:M.MOV)")))
        << after.toStdString();

    EXPECT_TRUE(entry->attachments().empty());
    EXPECT_TRUE(entry->modifiedDate());
    EXPECT_FALSE(context().hasChanges());
    // The file outlives its record; what is kept about the deletion is the id, which the sync side
    // lists as deleted.
    EXPECT_TRUE(QFileInfo::exists(media("P.jpeg")));
    EXPECT_TRUE(SyncManager::deletedAttachmentIDs().contains(photo->id()));
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Attachment>()), 0);
}
