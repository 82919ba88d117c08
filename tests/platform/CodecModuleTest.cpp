// The codec module is loaded only when its bytes are those the program was built with: one cut
// short, from another build or a stand-in with the right table is refused with one plain reason,
// before any of its code runs. Whatever is in its place, nothing waits on it: a pipe or a device
// is refused unopened.
#include "platform/CodecModule.h"
#include "platform/PlayerModule.h"
#include "support/ModuleCopies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CodecModule, OnlyTheModuleThisProgramWasBuiltWithIsLoaded) {
    const QString builtPath = qEnvironmentVariable("QN_CODECS_MODULE");
    const QByteArray built = readAll(builtPath);
    ASSERT_FALSE(built.isEmpty()) << builtPath.toStdString();
    ASSERT_EQ(built.size(), CodecModule::builtModule().size);
    const QByteArray standIn = readAll(qEnvironmentVariable("QN_CODECS_STANDIN"));
    ASSERT_FALSE(standIn.isEmpty());
    ASSERT_LT(standIn.size(), built.size());
    ASSERT_EQ(fromAnotherBuild(built).size(), built.size());

    QTemporaryDir folder;
    const QString mark = folder.filePath(QStringLiteral("stand-in-ran"));
    qputenv("QN_STANDIN_MARK", QFile::encodeName(mark));

    // What stands in the module's place, when not a file of these bytes.
    enum class Other { none, pipe, device, folder };
    struct Case {
        const char* what;
        QByteArray bytes; // null: no file at all
        const char* reason;
        Other other = Other::none;
    };
    const qint64 size = built.size();
    const Case cases[] = {
        {"missing", QByteArray(), "is missing"},
        {"empty", QByteArray(""), "is cut short or from another build of Quillnest (0 of"},
        {"cut inside its ELF header", built.left(40),
         "is cut short or from another build of Quillnest (40 of"},
        {"cut after its first page", built.left(4096),
         "is cut short or from another build of Quillnest (4096 of"},
        {"cut in half", built.left(size / 2), "is cut short"},
        {"one byte short", built.left(size - 1), "is cut short"},
        {"another build's", fromAnotherBuild(built), "is damaged or from another build"},
        {"longer", built + QByteArray(16, '\0'), "is from another build"},
        {"a stand-in with the right table", standIn, "from another build"},
        {"a stand-in of the same size", standIn + QByteArray(size - standIn.size(), '\0'),
         "is damaged or from another build"},
        // A pipe nobody writes to would hold a reader in open() for good, and a device may.
        {"a pipe (FIFO) nobody writes to", QByteArray(), "is not a file", Other::pipe},
        {"a device (a link to /dev/zero)", QByteArray(), "is not a file", Other::device},
        {"a folder", QByteArray(), "is not a file", Other::folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath(QStringLiteral("libqn_codecs.so"));
        QFile::remove(path);
        QDir(path).removeRecursively();
        switch (c.other) {
        case Other::none:
            break;
        case Other::pipe:
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Other::device:
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case Other::folder:
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        }
        if (!c.bytes.isNull()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        }
        const CodecModule::Loaded loaded = CodecModule::load(path, CodecModule::builtModule());
        EXPECT_EQ(loaded.table, nullptr);
        ASSERT_TRUE(loaded.unavailable);
        EXPECT_TRUE(loaded.unavailable->reason.contains(QLatin1String(c.reason)))
            << loaded.unavailable->reason.toStdString();
        EXPECT_EQ(loaded.unavailable->path, path);
        EXPECT_FALSE(loaded.unavailable->remedy.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(mark)) << "none of a refused module's code runs";

    // The module the program was built with, copied anywhere, is loaded and answers.
    const QString copy = folder.filePath(QStringLiteral("copy.so"));
    ASSERT_TRUE(QFile::copy(builtPath, copy));
    const CodecModule::Loaded loaded = CodecModule::load(copy, CodecModule::builtModule());
    ASSERT_TRUE(loaded.table) << loaded.unavailable.value_or(CodecModule::Unavailable{}).reason.toStdString();
    EXPECT_FALSE(loaded.unavailable);
    EXPECT_EQ(loaded.table->version, CodecModule::tableVersion);
    EXPECT_FALSE(loaded.table->heifSuffixes().isEmpty());
    // What was loaded is the checked copy: the file cut short afterwards harms nothing.
    ASSERT_TRUE(QFile::resize(copy, 4096));
    EXPECT_TRUE(loaded.table->heifIsSupported(QByteArray("\0\0\0\x18"
                                                         "ftypheic\0\0\0\0mif1heic",
                                                         24)));
    qunsetenv("QN_STANDIN_MARK");
}

// The video player's module is loaded the same checked way: only its own bytes, and another
// module in its place is refused with the reason, naming what cannot be played.
TEST(PlayerModule, OnlyTheModuleThisProgramWasBuiltWithIsLoaded) {
    const QString builtPath = qEnvironmentVariable("QN_PLAYER_MODULE");
    ASSERT_EQ(readAll(builtPath).size(), PlayerModule::builtModule().size) << builtPath.toStdString();
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("libqn_player.so"));
    struct Case {
        const char* what;
        QString source; // copied into the module's place; empty: nothing there
        const char* reason;
    };
    const Case cases[] = {
        {"the module built with the program", builtPath, nullptr},
        {"missing", QString(), "is missing"},
        {"the codec module in its place", qEnvironmentVariable("QN_CODECS_MODULE"), "from another build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(copy);
        if (!c.source.isEmpty())
            ASSERT_TRUE(QFile::copy(c.source, copy));
        const PlayerModule::Loaded loaded = PlayerModule::load(copy, PlayerModule::builtModule());
        if (!c.reason) {
            ASSERT_TRUE(loaded.table) << loaded.unavailable->reason.toStdString();
            EXPECT_EQ(loaded.table->version, PlayerModule::tableVersion);
            EXPECT_TRUE(loaded.table->make && loaded.table->release);
            continue;
        }
        EXPECT_EQ(loaded.table, nullptr);
        ASSERT_TRUE(loaded.unavailable);
        EXPECT_TRUE(loaded.unavailable->reason.contains(QLatin1String(c.reason)))
            << loaded.unavailable->reason.toStdString();
        EXPECT_EQ(loaded.unavailable->what, QStringLiteral("Videos"));
        EXPECT_FALSE(loaded.unavailable->remedy.isEmpty());
    }
}
