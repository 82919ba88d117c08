#include "app/QuillnestApp.h"
#include "app/StartupRecovery.h"
#include "importexport/JobLog.h"
#include "navigation/MainWindowState.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "store/StoreError.h"
#include "store/StoreRecovery.h"
#include "store/TemporaryDirectoryCleaner.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"
#include "window/ContentView.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <sys/stat.h>
#include <utime.h>

namespace {

void touch(const QString& path, const QDateTime& modified) {
    const QFileInfo info(path);
    if (!info.exists()) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    }
    struct utimbuf times {};
    times.actime = times.modtime = static_cast<time_t>(modified.toSecsSinceEpoch());
    ::utime(path.toLocal8Bit().constData(), &times);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST(TemporaryDirectorySweep, RemovesOnlyVisibleTopLevelItemsOlderThanADay) {
    TempDataFolder folder;
    const QString tmp = AppPaths::temporaryDirectory();
    EXPECT_TRUE(tmp.startsWith(folder.path()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDir dir(tmp);
    touch(dir.filePath(QStringLiteral("old.txt")), now.addSecs(-25 * 3600));
    touch(dir.filePath(QStringLiteral("recent.txt")), now.addSecs(-23 * 3600));
    touch(dir.filePath(QStringLiteral(".hidden")), now.addSecs(-48 * 3600));
    dir.mkpath(QStringLiteral("oldfolder/inner"));
    touch(dir.filePath(QStringLiteral("oldfolder/inner/new.txt")), now); // contents go with the folder
    touch(dir.filePath(QStringLiteral("oldfolder")), now.addSecs(-30 * 3600));
    dir.mkpath(QStringLiteral("newfolder"));
    touch(dir.filePath(QStringLiteral("newfolder/ancient.txt")), now.addSecs(-90 * 86400)); // not top level

    cleanTemporaryDirectory(tmp, now);

    QStringList left = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral(".hidden"), QStringLiteral("newfolder"),
                                 QStringLiteral("recent.txt")}));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("newfolder/ancient.txt"))));
    cleanTemporaryDirectory(dir.filePath(QStringLiteral("missing")), now); // no folder: nothing happens
}

TEST(TemporaryDirectorySweep, RemovesOnlyOurOwnCrashLeftoversFromTheMediaFolders) {
    TempDataFolder folder;
    QDir().mkpath(AppPaths::proxiesDirectory());
    const QString media = AppPaths::mediaDirectory();
    const QString proxies = AppPaths::proxiesDirectory();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const QDateTime earlier = start.addSecs(-3600);
    const struct {
        const QString& folder;
        const char* name;
        QDateTime modified;
        bool removed;
    } cases[] = {
        {media, ".upload-AbCdEf", earlier, true},                  // a media upload cut short
        {media, ".import-x1Y2z3", earlier, true},                  // an import's copy cut short
        {proxies, ".IMG_1_proxy.jpeg.QwErTy.part", earlier, true}, // a proxy cut short
        {media, ".upload-AbCdE", earlier, false},                  // five letters: not ours
        {media, ".upload-AbCdEfG", earlier, false},                // seven letters
        {media, "upload-AbCdEf", earlier, false},                  // not hidden
        {media, ".import-NowNow", start.addSecs(1), false},        // being written by this run
        {media, ".import-Young1", start.addSecs(-20), true},       // an earlier run's, however young
        {proxies, ".IMG_2_proxy.jpeg.YoUnG2.part", start.addSecs(-2), true},
        {media, ".upload-Named1", earlier, false}, // a media record names it
        {media, ".a.jpeg.ABCDEF.partial", earlier, false},
        {media, ".notes", earlier, false},
        {media, "photo.jpeg", earlier, false},
        {proxies, "IMG_1_proxy.jpeg", earlier, false},
    };
    for (const auto& c : cases)
        touch(QDir(c.folder).filePath(QLatin1String(c.name)), c.modified);
    QDir(media).mkdir(QStringLiteral(".import-Folder")); // a folder, never a leftover
    QFile::link(QDir(media).filePath(QStringLiteral("photo.jpeg")),
                QDir(media).filePath(QStringLiteral(".upload-Linked")));

    removeCrashLeftovers({media, proxies}, start,
                         [](const QString& name) { return name == QLatin1String(".upload-Named1"); });

    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(QDir(c.folder).filePath(QLatin1String(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(QDir(media).filePath(QStringLiteral(".import-Folder"))).isDir());
    EXPECT_TRUE(QFileInfo(QDir(media).filePath(QStringLiteral(".upload-Linked"))).isSymLink());
}

// A media file added to an entry waits under ".add-<name>" until its record is stored: an earlier
// run's is put in place when a record names it (the run ended between the save and the rename),
// and removed when none does (it ended before the save); a name already taken is never replaced.
TEST(TemporaryDirectorySweep, PutsAStagedMediaFileInPlaceOnlyWhenARecordNamesIt) {
    TempDataFolder folder;
    const QString media = AppPaths::mediaDirectory();
    QDir().mkpath(media);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const auto path = [&](const char* name) { return QDir(media).filePath(QLatin1String(name)); };
    for (const char* name : {".add-Saved.jpeg", ".add-Lost.jpeg", ".add-Taken.jpeg"})
        touch(path(name), start.addSecs(-10));
    touch(path(".add-Young.jpeg"), start.addSecs(1)); // this run's, being copied
    touch(path("Taken.jpeg"), start.addSecs(-3600));
    QFile taken(path("Taken.jpeg"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("the user's");
    taken.close();

    removeCrashLeftovers({media}, start, [](const QString& name) {
        return name == QLatin1String("Saved.jpeg") || name == QLatin1String("Taken.jpeg") ||
               name == QLatin1String("Young.jpeg");
    });

    QStringList left = QDir(media).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left, (QStringList{".add-Young.jpeg", "Saved.jpeg", "Taken.jpeg"}));
    EXPECT_EQ(readAll(path("Taken.jpeg")), QByteArray("the user's"));
}

TEST(StoreRecovery, AnUnreadableStoreIsMovedAsideWithItsCompanionsAndReplaced) {
    TempDataFolder folder;
    const QString path = AppPaths::storeFilePath();
    QDir().mkpath(AppPaths::dataDirectory());
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile file(path + suffix);
        file.open(QIODevice::WriteOnly);
        file.write("not a database" + suffix.toLatin1());
    }
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-14T08:30:00Z"), Qt::ISODate);
    auto outcome = StoreRecovery::open(path, now);
    ASSERT_TRUE(outcome.container);
    EXPECT_EQ(outcome.movedAsideTo, path + QStringLiteral(".unreadable-20261214-083000"));
    EXPECT_EQ(readAll(path + QStringLiteral(".unreadable-20261214-083000")), "not a database");
    // SQLite may already have dropped companions it could not use; none is left behind in place.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        EXPECT_FALSE(QFile::exists(path + suffix) && readAll(path + suffix).startsWith("not a database"));
    EXPECT_EQ(outcome.container->mainContext().fetchCount<Journal>(), 0);
}

TEST(StoreRecovery, ABusyOrNewerStoreIsNeverMoved) {
    TempDataFolder folder;
    const QString path = AppPaths::storeFilePath();
    auto first = ModelContainer::open(path);
    EXPECT_THROW(StoreRecovery::open(path, QDateTime::currentDateTimeUtc()), StoreError);
    EXPECT_TRUE(QDir(AppPaths::dataDirectory()).entryList({QStringLiteral("*unreadable*")}).isEmpty());

    int attempts = 0;
    auto newer = [&](const QString&) -> std::shared_ptr<ModelContainer> {
        ++attempts;
        throw StoreError(StoreError::Kind::NewerVersion, QStringLiteral("newer"));
    };
    EXPECT_THROW(StoreRecovery::open(path, QDateTime::currentDateTimeUtc(), newer), StoreError);
    EXPECT_EQ(attempts, 1);
}

// SQLite's own result codes, as the store reports them: a full disk and a write refused for
// reading only are told apart from a file that is not a store.
TEST(StoreRecovery, TheStoreTellsAFullOrReadOnlyDiskApartFromAnUnreadableFile) {
    TempDataFolder folder;
    QDir().mkpath(AppPaths::dataDirectory());
    const QString path = QDir(AppPaths::dataDirectory()).filePath(QStringLiteral("scratch.sqlite"));
    SqliteDatabase db(path, true);
    db.exec(QStringLiteral("CREATE TABLE filler (x BLOB)"));
    const int pages = db.scalar(QStringLiteral("PRAGMA page_count")).toInt();
    db.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2)); // as full as a disk can be
    try {
        db.exec(QStringLiteral("INSERT INTO filler VALUES (zeroblob(1000000))"));
        ADD_FAILURE() << "the write went through";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::DiskFull) << error.description().toStdString();
        EXPECT_FALSE(error.isUnreadableFile());
    }
    db.exec(QStringLiteral("PRAGMA query_only = ON"));
    try {
        db.exec(QStringLiteral("INSERT INTO filler VALUES (1)"));
        ADD_FAILURE() << "the write went through";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::ReadOnly) << error.description().toStdString();
    }
    {
        QFile garbage(QDir(AppPaths::dataDirectory()).filePath(QStringLiteral("garbage.sqlite")));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
    }
    try {
        SqliteDatabase broken(QDir(AppPaths::dataDirectory()).filePath(QStringLiteral("garbage.sqlite")),
                              false);
        broken.scalar(QStringLiteral("PRAGMA user_version"));
        ADD_FAILURE() << "a file of garbage read as a store";
    } catch (const StoreError& error) {
        EXPECT_TRUE(error.isUnreadableFile()) << error.description().toStdString();
    }
}

// A full, read-only or failing disk says nothing about the store file: it stays where it is,
// with its companions, and nothing is made in its place.
TEST(StoreRecovery, AFullReadOnlyOrFailingDiskNeverMovesTheStore) {
    const struct {
        const char* name;
        std::function<StoreError()> error;
    } cases[] = {
        {"SQLite's own full disk",
         [] {
             // Raised by the store's own error path: a write that finds no room.
             SqliteDatabase db(AppPaths::storeFilePath() + QStringLiteral(".probe"), true);
             db.exec(QStringLiteral("PRAGMA max_page_count = 1"));
             try {
                 db.exec(QStringLiteral("CREATE TABLE a (x); CREATE TABLE b (x); CREATE TABLE c (x)"));
             } catch (const StoreError& error) {
                 return error;
             }
             return StoreError(StoreError::Kind::Unreadable, QStringLiteral("no error"));
         }},
        {"full",
         [] { return StoreError(StoreError::Kind::DiskFull, QStringLiteral("database or disk is full")); }},
        {"read-only",
         [] { return StoreError(StoreError::Kind::ReadOnly, QStringLiteral("readonly database")); }},
        {"failing", [] { return StoreError(StoreError::Kind::Io, QStringLiteral("disk I/O error")); }},
        {"cannot open",
         [] { return StoreError(StoreError::Kind::CannotCreate, QStringLiteral("unable to open")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        const QString path = AppPaths::storeFilePath();
        {
            auto container = ModelContainer::open(path);
            auto journal = Journal::make(QStringLiteral("Kept"), QStringLiteral("#FF0000"), std::nullopt, 0);
            container->mainContext().insert(journal);
            container->mainContext().save();
        }
        const QByteArray before = readAll(path);
        const StoreError injected = c.error();
        ASSERT_FALSE(injected.isUnreadableFile());
        int attempts = 0;
        auto failing = [&](const QString&) -> std::shared_ptr<ModelContainer> {
            ++attempts;
            throw injected;
        };
        QString movedAside;
        EXPECT_THROW(StoreRecovery::open(path, QDateTime::currentDateTimeUtc(), failing, &movedAside),
                     StoreError);
        EXPECT_EQ(attempts, 1);
        EXPECT_TRUE(movedAside.isEmpty());
        EXPECT_TRUE(StoreRecovery::movedAsideStores(path).isEmpty());
        EXPECT_EQ(readAll(path), before);
        auto reopened = ModelContainer::open(path);
        EXPECT_EQ(reopened->mainContext().fetchCount<Journal>(), 1);
    }
}

// At start-up the program says what is wrong and ends, leaving every file where it was.
TEST(StoreRecovery, AFullReadOnlyOrFailingDiskEndsTheStartWithTheReason) {
    const struct {
        const char* kind;
        const char* said;
    } cases[] = {
        {"full", "the disk that holds them is full"},
        {"readonly", "only allows reading"},
        {"io", "the disk reported an error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDataFolder folder;
        {
            auto container = ModelContainer::open(AppPaths::storeFilePath());
            container->mainContext().insert(
                Journal::make(QStringLiteral("Kept"), QStringLiteral("#FF0000"), std::nullopt, 0));
            container->mainContext().save();
        }
        const QStringList filesBefore = QDir(AppPaths::dataDirectory()).entryList(QDir::Files | QDir::Hidden);
        QProcess harness;
        harness.start(qEnvironmentVariable("QN_HARNESS"),
                      {QStringLiteral("start-store"), folder.path(), QStringLiteral("--fail-opens"),
                       QStringLiteral("1"), QStringLiteral("--fail-kind"), QString::fromLatin1(c.kind)});
        ASSERT_TRUE(harness.waitForFinished(30000));
        EXPECT_NE(harness.exitCode(), 0);
        const QString errors = QString::fromUtf8(harness.readAllStandardError());
        EXPECT_TRUE(errors.contains(QLatin1String(c.said))) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("even after reset")));
        EXPECT_EQ(QDir(AppPaths::dataDirectory()).entryList(QDir::Files | QDir::Hidden), filesBefore);
        auto reopened = ModelContainer::open(AppPaths::storeFilePath());
        EXPECT_EQ(reopened->mainContext().fetchCount<Journal>(), 1);
    }
}

// A start that moved an unreadable store aside and then could not go on: the next start names
// it, until the user has read it.
TEST(StoreRecovery, AStoreMovedAsideByAFailedStartIsNamedAtTheNextStart) {
    TempDataFolder folder;
    QDir().mkpath(AppPaths::dataDirectory());
    {
        QFile file(AppPaths::storeFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database");
    }
    QProcess failed;
    failed.start(qEnvironmentVariable("QN_HARNESS"), {QStringLiteral("start-store"), folder.path(),
                                                      QStringLiteral("--fail-opens"), QStringLiteral("2")});
    ASSERT_TRUE(failed.waitForFinished(30000));
    ASSERT_NE(failed.exitCode(), 0);
    const QStringList moved = StoreRecovery::movedAsideStores(AppPaths::storeFilePath());
    ASSERT_EQ(moved.size(), 1);

    {
        QuillnestApp app;
        QWidget window;
        app.presentStoreNotice(&window);
        auto* notice = window.findChild<QMessageBox*>(QStringLiteral("storeMovedAsideNotice"));
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->informativeText().contains(moved.first()))
            << notice->informativeText().toStdString();
        notice->button(QMessageBox::Ok)->click(); // read
        BackgroundWork::pool()->waitForDone();
    }
    QuillnestApp again;
    EXPECT_TRUE(again.storeNotice().isEmpty());
    BackgroundWork::pool()->waitForDone();
}

TEST(StoreRecovery, ASecondFailureEndsTheProcessWithTheMessage) {
    TempDataFolder folder;
    QProcess harness;
    harness.start(qEnvironmentVariable("QN_HARNESS"), {QStringLiteral("start-store"), folder.path(),
                                                       QStringLiteral("--fail-opens"), QStringLiteral("2")});
    ASSERT_TRUE(harness.waitForFinished(30000)) << harness.errorString().toStdString();
    EXPECT_NE(harness.exitCode(), 0);
    const QString errors = QString::fromUtf8(harness.readAllStandardError());
    EXPECT_TRUE(errors.contains(
        QStringLiteral("Could not create ModelContainer even after reset: file is not a database")))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("first")));

    QProcess once;
    once.start(qEnvironmentVariable("QN_HARNESS"), {QStringLiteral("start-store"), folder.path(),
                                                    QStringLiteral("--fail-opens"), QStringLiteral("1")});
    ASSERT_TRUE(once.waitForFinished(30000));
    EXPECT_EQ(once.exitCode(), 0) << once.readAllStandardError().toStdString();
}

TEST(StoreRecovery, TheUserIsToldOnceWhereTheUnreadableStoreWent) {
    TempDataFolder folder;
    QDir().mkpath(AppPaths::dataDirectory());
    {
        QFile file(AppPaths::storeFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database");
    }
    QuillnestApp app;
    const QStringList moved =
        QDir(AppPaths::dataDirectory()).entryList({QStringLiteral("default.sqlite.unreadable-*")});
    ASSERT_EQ(moved.size(), 1);
    const QString movedPath = QDir(AppPaths::dataDirectory()).filePath(moved.first());

    QWidget window;
    app.presentStoreNotice(&window);
    auto* notice = window.findChild<QMessageBox*>(QStringLiteral("storeMovedAsideNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->informativeText().contains(movedPath)) << notice->informativeText().toStdString();
    delete notice;

    app.presentStoreNotice(&window); // once only
    EXPECT_FALSE(window.findChild<QMessageBox*>(QStringLiteral("storeMovedAsideNotice")));
    BackgroundWork::pool()->waitForDone(); // the start-up sweep reads the store
}

// An import cut short whose entries reached the store is asked about once the window is open:
// "Remove Journal" takes it out of the store and the window.
// A store holding three entries of an import into a journal made for it, cut short after its
// save: the process "ends" with its log left.
static QUuid halfImportedJournal() {
    auto container = ModelContainer::open(AppPaths::storeFilePath());
    ModelContext& context = container->mainContext();
    auto journal = Journal::make(QStringLiteral("Half Imported"), QStringLiteral("#FF9500"), std::nullopt, 0);
    context.insert(journal);
    auto log = JobLog::start(JobLog::Kind::import,
                             {{"journal", journal->id().toString(QUuid::WithoutBraces).toUpper()},
                              {"journalName", journal->name()},
                              {"journalMadeForImport", true}});
    for (int i = 0; i < 3; ++i) {
        auto entry = JournalEntry::make(QStringLiteral("Imported %1").arg(i), QString(), Clock::now(),
                                        std::nullopt, journal);
        context.insert(entry);
        log->note("entry", entry->id().toString(QUuid::WithoutBraces).toUpper());
    }
    context.save();
    return journal->id();
}

// Shows the program's window once its journals are read and asks what the start found: the
// unfinished import's question, or none when the window never showed its journals.
static QMessageBox* askedAboutTheUnfinishedImport(QuillnestApp& app) {
    app.show();
    ContentView* window = app.window();
    if (!QTest::qWaitFor([&] { return !window->windowState()->journals().empty(); },
                         EventLoopWait::patienceMs)) {
        ADD_FAILURE() << "the window never showed its journals";
        return nullptr;
    }
    app.recovery()->askNow(window);
    return window->findChild<QMessageBox*>(QStringLiteral("unfinishedImportQuestion"));
}

TEST(StartupRecovery, AnUnfinishedImportIsAskedAboutAndRemoved) {
    TempDataFolder folder;
    const QUuid journalID = halfImportedJournal();

    QuillnestApp app;
    ASSERT_EQ(app.recovery()->unfinishedImports().size(), 1);
    auto* question = askedAboutTheUnfinishedImport(app);
    ContentView* window = app.window();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->informativeText().contains(QStringLiteral("“Half Imported”")))
        << question->informativeText().toStdString();
    EXPECT_TRUE(question->informativeText().contains(QStringLiteral("3 of the imported entries")))
        << question->informativeText().toStdString();
    auto* remove = question->findChild<QPushButton*>(QStringLiteral("removeUnfinishedImport"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), QStringLiteral("Remove Journal"));
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& journal : window->windowState()->journals()) {
                if (journal->id() == journalID)
                    return false;
            }
            return true;
        },
        EventLoopWait::patienceMs));
    EXPECT_EQ(app.sharedModelContainer()->mainContext().fetchCount<JournalEntry>(), 0);
    EXPECT_TRUE(JobLog::unfinished().isEmpty());
    EXPECT_TRUE(app.recovery()->unfinishedImports().isEmpty());
    window->close();
    BackgroundWork::pool()->waitForDone();
}

// A removal the store refuses (a full disk) says why in the user's words, never the statement it
// ran, and the question stays for the next start.
TEST(StartupRecovery, ARemovalTheStoreRefusesSaysWhyInPlainWords) {
    TempDataFolder folder;
    halfImportedJournal();
    {
        auto container = ModelContainer::open(AppPaths::storeFilePath());
        container->mainContext().database().exec(
            QStringLiteral("CREATE TRIGGER full BEFORE DELETE ON JournalEntry BEGIN SELECT RAISE(ABORT, "
                           "'database or disk is full'); END"));
    }
    QuillnestApp app;
    auto* question = askedAboutTheUnfinishedImport(app);
    ContentView* window = app.window();
    ASSERT_TRUE(question);
    QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("removeUnfinishedImport")),
                      Qt::LeftButton);
    QMessageBox* said = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto* box : window->findChildren<QMessageBox*>()) {
                if (box->text().startsWith(QStringLiteral("The imported entries could not be removed")))
                    said = box;
            }
            return said != nullptr;
        },
        EventLoopWait::patienceMs));
    EXPECT_EQ(said->text(),
              QStringLiteral("The imported entries could not be removed: database or disk is full."));
    EXPECT_EQ(said->informativeText(), QStringLiteral("Quillnest will ask again at the next start."));
    EXPECT_EQ(JobLog::unfinished().size(), 1);
    said->close();
    window->close();
    BackgroundWork::pool()->waitForDone();
}

// Only the user's choice answers the question: Esc and the box's close button do nothing, and
// the box going with the window (the session's end, a signal) answers nothing, so the next
// start asks again with everything still there.
TEST(StartupRecovery, TheUnfinishedImportQuestionIsAnsweredOnlyByTheUser) {
    TempDataFolder folder;
    halfImportedJournal();
    QuillnestApp app;
    QPointer<QMessageBox> question = askedAboutTheUnfinishedImport(app);
    ContentView* window = app.window();
    ASSERT_TRUE(question);
    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_TRUE(question && question->isVisible()) << "Esc is no answer";
    if (question)
        question->close();
    EXPECT_TRUE(question && question->isVisible()) << "the close button is no answer";
    window->close();
    delete question.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(app.recovery()->unfinishedImports().size(), 1);
    ASSERT_EQ(JobLog::unfinished().size(), 1) << "the log stays for the next start";
    EXPECT_EQ(app.sharedModelContainer()->mainContext().fetchCount<JournalEntry>(), 3);
    StartupRecovery nextStart(app.sharedModelContainer());
    EXPECT_EQ(nextStart.unfinishedImports().size(), 1);
    BackgroundWork::pool()->waitForDone();
}

// A signal that arrives while the question is open ends the program (the question refusing to
// close does not hold it up) and answers nothing: the next start asks again.
TEST(StartupRecovery, ASignalEndsTheProgramWhileTheQuestionIsOpenAndTheNextStartAsksAgain) {
    TempDataFolder folder;
    halfImportedJournal();
    {
        QuillnestApp app;
        QPointer<QMessageBox> question = askedAboutTheUnfinishedImport(app);
        ASSERT_TRUE(question && question->isVisible());

        QTimer::singleShot(0, &app, &QuillnestApp::endSession);
        // Only for a failing run: a program that does not end would wait here for ever.
        bool heldUp = false;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] {
            heldUp = true;
            QCoreApplication::exit(1);
        });
        bound.start(EventLoopWait::patienceMs);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_FALSE(heldUp) << "the open question kept the program running";
        EXPECT_EQ(app.recovery()->unfinishedImports().size(), 1);
        delete question.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(JobLog::unfinished().size(), 1) << "the log stays for the next start";
        // The next start, on the same store (one process opens it once).
        StartupRecovery nextStart(app.sharedModelContainer());
        EXPECT_EQ(nextStart.unfinishedImports().size(), 1);
        BackgroundWork::pool()->waitForDone();
    }
}

// A job log that cannot be read is kept aside, and the window says so once, with where it is.
TEST(StartupRecovery, ADamagedJobLogIsKeptAsideAndTheWindowSaysSo) {
    TempDataFolder folder;
    QDir().mkpath(JobLog::folder());
    const QString log = QDir(JobLog::folder()).filePath("import-1.log");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"kind\":\"import\",\"journalName\":\"Trips\"}\n[\"entry\"\x01]\n[\"entry\",\"X\"]\n");
    file.close();
    QuillnestApp app;
    ASSERT_EQ(app.recovery()->damagedLogs().size(), 1);
    app.show();
    ContentView* window = app.window();
    app.recovery()->askNow(window);
    auto* notice = window->findChild<QMessageBox*>(QStringLiteral("damagedJobLogNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->informativeText().contains(QStringLiteral("An import into “Trips”")))
        << notice->informativeText().toStdString();
    EXPECT_TRUE(notice->informativeText().contains(log + ".damaged"))
        << notice->informativeText().toStdString();
    EXPECT_TRUE(QFile::exists(log + ".damaged"));
    EXPECT_FALSE(QFile::exists(log));
    window->close();
    BackgroundWork::pool()->waitForDone();
}

// A logout (SIGTERM) while the notice of a damaged job log is open: the log is kept aside where
// no start reads it again, so the next start tells of it once more, until the user dismisses it.
TEST(StartupRecovery, TheNoticeOfADamagedJobLogComesBackUntilDismissed) {
    TempDataFolder folder;
    QDir().mkpath(JobLog::folder());
    const QString log = QDir(JobLog::folder()).filePath("import-2.log");
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"kind\":\"import\",\"journalName\":\"Trips\"}\n[\"entry\"\x01]\n");
    }
    {
        QuillnestApp app;
        app.show();
        app.recovery()->askNow(app.window());
        auto* notice = app.window()->findChild<QMessageBox*>(QStringLiteral("damagedJobLogNotice"));
        ASSERT_TRUE(notice && notice->isVisible());
        app.endSession();
        BackgroundWork::pool()->waitForDone();
    }
    {
        QuillnestApp app; // after the logout
        ASSERT_EQ(app.recovery()->damagedLogs().size(), 1) << "the notice was lost with the logout";
        EXPECT_EQ(app.recovery()->damagedLogs().first().path, log + ".damaged");
        EXPECT_EQ(app.recovery()->damagedLogs().first().kind, QStringLiteral("import"));
        app.show();
        app.recovery()->askNow(app.window());
        auto* notice = app.window()->findChild<QMessageBox*>(QStringLiteral("damagedJobLogNotice"));
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->informativeText().contains(QStringLiteral("An import into “Trips”")));
        EXPECT_TRUE(notice->informativeText().contains(log + ".damaged"));
        notice->button(QMessageBox::Ok)->click();
        app.window()->close();
        BackgroundWork::pool()->waitForDone();
    }
    {
        QuillnestApp app; // after the user read it
        EXPECT_TRUE(app.recovery()->damagedLogs().isEmpty());
        BackgroundWork::pool()->waitForDone();
    }
    EXPECT_TRUE(QFile::exists(log + ".damaged")) << "the log itself stays";
}
