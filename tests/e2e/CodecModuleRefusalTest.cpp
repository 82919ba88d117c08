// The real program with a codec module that is not the one it was built with (cut short, from
// another build, a stand-in with the right table, a pipe nobody writes to): it starts, shows its
// window, says once in plain words why videos and HEIF photos cannot be shown, runs none of the
// module's code and goes on.
#include "RealProgram.h"
#include "support/ModuleCopies.h"

#include <QFile>

#include <sys/stat.h>

namespace {

const QString refusalLine = QStringLiteral("Videos and HEIF photos cannot be read:");

class CodecModuleRefusalTest : public RealProgram {
protected:
    void SetUp() override {
        RealProgram::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A journal whose first entry has a video: its row asks for a poster at once, which needs
        // the module.
        QDir().mkpath(scratch.filePath(QStringLiteral("export/videos")));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=160x120:d=1"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                      scratch.filePath(QStringLiteral("export/videos/clip.mov"))});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QFile json(scratch.filePath(QStringLiteral("export/Journal.json")));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(R"({"entries":[{"text":"A walk","creationDate":"2026-12-16T10:00:00Z",)"
                   R"("videos":[{"md5":"clip","type":"mov"}]}]})");
        json.close();
        importDayOne(scratch.filePath(QStringLiteral("export")), QStringLiteral("Trips"));
        // The poster is made by the program itself.
        QDir(dataFolder() + QStringLiteral("/Media/Proxies")).removeRecursively();
    }

    QStringList visibleWindows() {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(program.processId())})
            .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir scratch;
};

} // namespace

TEST_F(CodecModuleRefusalTest, AModuleNotBuiltWithTheProgramIsRefusedOnceAndNeverRun) {
    QFile builtFile(qEnvironmentVariable("QN_CODECS_MODULE"));
    ASSERT_TRUE(builtFile.open(QIODevice::ReadOnly));
    const QByteArray built = builtFile.readAll();
    QFile standInFile(qEnvironmentVariable("QN_CODECS_STANDIN"));
    ASSERT_TRUE(standInFile.open(QIODevice::ReadOnly));
    const QByteArray standIn = standInFile.readAll();
    const QString mark = scratch.filePath(QStringLiteral("stand-in-ran"));

    struct Case {
        const char* what;
        QByteArray bytes; // none: a pipe (FIFO) in the module's place, which nobody writes to
    };
    const Case cases[] = {
        {"cut after its first page", built.left(4096)},
        {"cut in half", built.left(built.size() / 2)},
        {"another build's", fromAnotherBuild(built)},
        {"a stand-in with the right table", standIn},
        {"a pipe", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString module = scratch.filePath(QStringLiteral("libqn_codecs.so"));
        QFile::remove(module);
        if (c.bytes.isEmpty()) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(module).constData(), 0600), 0);
        } else {
            QFile file(module);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.bytes);
            file.close();
        }
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QN_CODECS_MODULE"), module);
        env.insert(QStringLiteral("QN_STANDIN_MARK"), mark);
        program.setProcessEnvironment(env);

        output.clear();
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(QN_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(EventLoopWait::patienceMs));
        // The window, and over it the notice that says why.
        ASSERT_TRUE(EventLoopWait::until([&] {
            return visibleWindows().size() >= 2 || program.state() == QProcess::NotRunning;
        })) << diagnosis();
        ASSERT_EQ(program.state(), QProcess::Running) << diagnosis();
        ASSERT_TRUE(EventLoopWait::until([&] { return readOutput().contains(refusalLine); })) << diagnosis();
        EXPECT_EQ(readOutput().count(refusalLine), 1) << diagnosis();
        EXPECT_FALSE(QFile::exists(mark)) << "none of a refused module's code runs";
        EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("/Media/Proxies/clip_proxy.jpeg")));
        program.kill();
        program.waitForFinished();
    }
}

namespace {

// One of the editor's tests, run in a process of its own where the module that
// `moduleVariable` names is missing (with `extra` set besides): what it said.
QString editorTestWithoutModule(const QString& moduleVariable, const QString& moduleFile, const QString& test,
                                const QList<std::pair<QString, QString>>& extra = {}) {
    QProcess tests;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QTemporaryDir nowhere;
    env.insert(moduleVariable, nowhere.filePath(moduleFile));
    for (const auto& [name, value] : extra)
        env.insert(name, value);
    tests.setProcessEnvironment(env);
    tests.setProcessChannelMode(QProcess::MergedChannels);
    tests.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tests_editor"),
                {QStringLiteral("--gtest_filter=") + test});
    const bool finished = tests.waitForFinished(120000);
    const QString said = QString::fromUtf8(tests.readAll());
    EXPECT_TRUE(finished) << said.toStdString();
    EXPECT_EQ(tests.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("[  PASSED  ] 1 test"))) << said.toStdString();
    return said;
}

} // namespace

// Without the module, Add Photo still lists HEIC and HEIF photos among the pictures (they are kept,
// and show once the module is repaired): the editor's picker test, run in a process of its own
// that finds no module.
TEST(CodecModuleMissing, AddPhotoStillOffersHeifPhotos) {
    const QString said = editorTestWithoutModule(
        QStringLiteral("QN_CODECS_MODULE"), QStringLiteral("libqn_codecs.so"),
        QStringLiteral("EntryMediaAndPlaceTest.TheMediaPickerListsHeicPhotosAmongTheImagesAndMovies"));
    EXPECT_EQ(said.count(refusalLine), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("libqn_codecs.so is missing"))) << said.toStdString();
}

// Without the player module a video keeps its poster when played, and the user is told once why:
// the editor's test, run in a process of its own that finds no module.
TEST(PlayerModuleMissing, AVideoKeepsItsPosterAndTheUserIsTold) {
    const QString said = editorTestWithoutModule(
        QStringLiteral("QN_PLAYER_MODULE"), QStringLiteral("libqn_player.so"),
        QStringLiteral("MediaViews.PlayerModuleMissingChildAVideoKeepsItsPosterAndSaysWhy"),
        {{QStringLiteral("QN_PLAYER_MODULE_MISSING_CHILD"), QStringLiteral("1")}});
    EXPECT_TRUE(said.contains(QStringLiteral("libqn_player.so is missing"))) << said.toStdString();
}
