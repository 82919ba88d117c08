// The codec module is loaded only when its bytes are those the program was built with: one cut
// short, from another build or a stand-in with the right table is refused with one plain reason,
// before any of its code runs. Whatever is in its place, nothing waits on it: a pipe or a device
// is refused unopened.
#include "platform/CodecModule.h"
#include "platform/ExifModule.h"
#include "platform/PlayerModule.h"
#include "support/ModuleCopies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>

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

// The video player's and the Exif reader's modules are loaded the same checked way: only their
// own bytes, and another module in their place is refused with the reason, naming what cannot be
// had without it.
TEST(OtherModules, OnlyTheModuleThisProgramWasBuiltWithIsLoaded) {
    struct Outcome {
        bool offersItsTable = false;
        std::optional<CheckedModule::Unavailable> unavailable;
    };
    struct Module {
        const char* environmentVariable;
        const char* fileName;
        CheckedModule::Identity built;
        QString what;
        std::function<Outcome(const QString& path)> load;
    };
    const Module modules[] = {
        {"QN_PLAYER_MODULE", PlayerModule::fileName, PlayerModule::builtModule(), QStringLiteral("Videos"),
         [](const QString& path) {
             const PlayerModule::Loaded loaded = PlayerModule::load(path, PlayerModule::builtModule());
             return Outcome{loaded.table && loaded.table->version == PlayerModule::tableVersion &&
                                loaded.table->make,
                            loaded.unavailable};
         }},
        {"QN_EXIF_MODULE", ExifModule::fileName, ExifModule::builtModule(), QStringLiteral("Photo positions"),
         [](const QString& path) {
             const ExifModule::Loaded loaded = ExifModule::load(path, ExifModule::builtModule());
             // A picture with no Exif at all has no position.
             return Outcome{loaded.table && loaded.table->version == ExifModule::tableVersion &&
                                !loaded.table->photoGps(QByteArray("\xff\xd8\xff\xd9", 4)),
                            loaded.unavailable};
         }},
    };
    for (const Module& module : modules) {
        const QString builtPath = qEnvironmentVariable(module.environmentVariable);
        ASSERT_EQ(readAll(builtPath).size(), module.built.size) << builtPath.toStdString();
        QTemporaryDir folder;
        const QString copy = folder.filePath(QString::fromLatin1(module.fileName));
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
            SCOPED_TRACE(std::string(module.fileName) + ": " + c.what);
            QFile::remove(copy);
            if (!c.source.isEmpty())
                ASSERT_TRUE(QFile::copy(c.source, copy));
            const Outcome outcome = module.load(copy);
            if (!c.reason) {
                EXPECT_TRUE(outcome.offersItsTable);
                EXPECT_FALSE(outcome.unavailable) << outcome.unavailable->reason.toStdString();
                continue;
            }
            EXPECT_FALSE(outcome.offersItsTable);
            ASSERT_TRUE(outcome.unavailable);
            EXPECT_TRUE(outcome.unavailable->reason.contains(QLatin1String(c.reason)))
                << outcome.unavailable->reason.toStdString();
            EXPECT_EQ(outcome.unavailable->what, module.what);
            EXPECT_FALSE(outcome.unavailable->remedy.isEmpty());
        }
    }
}
