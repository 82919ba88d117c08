// What the real program loads to show its first window: the video and HEIF decoders (FFmpeg,
// libheif and the many libraries they bring) wait until a video or an HEIF photo is read.
#include "RealProgram.h"

#include <QFile>
#include <QRegularExpression>

namespace {

class ProgramStartTest : public RealProgram {
protected:
    // The shared objects mapped into the running program, by file name.
    QStringList mappedLibraries() {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        if (!maps.open(QIODevice::ReadOnly))
            return {};
        QStringList names;
        // A file's path, or an anonymous memory file's name ("/memfd:libqn_codecs.so (deleted)").
        static const QRegularExpression sharedObject(
            QStringLiteral("/(?:memfd:)?([^/\\s]+\\.so[^/\\s]*)(?: \\(deleted\\))?$"));
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const QRegularExpressionMatch match = sharedObject.match(QString::fromUtf8(line));
            if (match.hasMatch() && !names.contains(match.captured(1)))
                names << match.captured(1);
        }
        return names;
    }
};

TEST_F(ProgramStartTest, TheFirstWindowLoadsNoVideoOrHeifDecoder) {
    const QString window = start();
    ASSERT_FALSE(window.isEmpty()) << diagnosis();
    const QStringList libraries = mappedLibraries();
    // The program's own libraries are listed: the list is read right.
    ASSERT_FALSE(libraries.filter(QRegularExpression(QStringLiteral("^libQt6Widgets\\.so"))).isEmpty())
        << libraries.join(u' ').toStdString();
    for (const QString& library : libraries) {
        for (const char* decoder :
             {"libavformat", "libavcodec", "libswscale", "libheif", "libde265", "libqn_codecs"})
            EXPECT_FALSE(library.startsWith(QLatin1String(decoder)))
                << library.toStdString() << " is loaded at start";
    }
}

} // namespace
