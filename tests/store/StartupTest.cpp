#include "app/QuillnestApp.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/StoreRecovery.h"
#include "store/TemporaryDirectoryCleaner.h"
#include "support/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QThreadPool>
#include <QWidget>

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
        {media, ".import-NowNow", start, false},                   // being written by this run
        {media, ".upload-Named1", earlier, false},                 // a media record names it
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
