#include "MediaFixtures.h"

#include "platform/AppPaths.h"
#include "store/LocalMediaManager.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

using MediaFixtures::touch;

TEST(MediaStore, FoldersLieInTheDataFolderAndAreMadeWhenMissing) {
    TempDataFolder folder;
    auto& media = LocalMediaManager::shared();
    EXPECT_EQ(media.mediaDirectoryURL(), QDir(folder.dataDirectory()).filePath(QStringLiteral("Media")));
    EXPECT_EQ(media.proxiesDirectoryURL(),
              QDir(media.mediaDirectoryURL()).filePath(QStringLiteral("Proxies")));
    media.ensureDirectory();
    EXPECT_TRUE(QFileInfo(media.proxiesDirectoryURL()).isDir());

    // Something already at the path counts; the second folder is still looked after.
    QDir(media.mediaDirectoryURL()).removeRecursively();
    touch(media.mediaDirectoryURL());
    media.ensureDirectory();
    EXPECT_TRUE(QFileInfo(media.mediaDirectoryURL()).isFile());
}

TEST(MediaStore, NameRules) {
    struct Case {
        const char* name;
        const char* base;
        const char* proxy;
    };
    const Case cases[] = {
        {"IMG_7.HEIC", "IMG_7", "IMG_7_proxy.jpeg"},
        {"A1_proxy.jpeg", "A1", "A1_proxy.jpeg"}, // a proxy name is its own proxy name
        {"notes", "notes", "notes_proxy.jpeg"},
        {"a.b.c", "a.b", "a.b_proxy.jpeg"},
        {"A.GIF", "A", "A_proxy.gif"},
        {"A.MOV", "A", "A_proxy.mp4"},
        {"clip.m4v", "clip", "clip_proxy.mp4"},
        {"clip.mp4", "clip", "clip_proxy.mp4"},
        {"A.pdf", "A", "A_proxy.jpeg"},
        {"A.heic", "A", "A_proxy.jpeg"},
        {"x_proxy_proxy.png", "x_proxy", "x_proxy_proxy.jpeg"}, // "_proxy" goes once
        {"trailing.", "trailing.", "trailing._proxy.jpeg"},     // an empty extension is none
        {".hidden", ".hidden", ".hidden_proxy.jpeg"},           // a leading dot is no extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalMediaManager::baseName(QString::fromUtf8(c.name)), QString::fromUtf8(c.base));
        EXPECT_EQ(LocalMediaManager::proxyFilenameForType(QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.proxy));
    }
}

// Where a stored name resolves to, given what lies in the media and proxies folders.
TEST(MediaStore, ResolveFollowsTheProbeOrder) {
    struct Case {
        const char* requested;
        QStringList media;
        QStringList proxies;
        const char* expected; // relative to the data folder
    };
    const Case cases[] = {
        {"IMG_1.HEIC", {"IMG_1.jpeg"}, {}, "Media/IMG_1.jpeg"},
        {"IMG_1.HEIC", {}, {"IMG_1_proxy.jpeg"}, "Media/Proxies/IMG_1_proxy.jpeg"},
        // The exact name in the media folder beats everything; a proxy asked for by its own
        // name is found before any candidate.
        {"clip.mov", {"clip.mov"}, {"clip_proxy.mp4"}, "Media/clip.mov"},
        {"clip_proxy.mp4", {"clip.mov"}, {"clip_proxy.mp4"}, "Media/Proxies/clip_proxy.mp4"},
        {"clip_proxy.jpeg", {"clip.mov"}, {}, "Media/clip.mov"},
        // No extension: tried as written, then under the fixed extensions in order.
        {"notes", {"notes.jpg", "notes.png"}, {}, "Media/notes.jpg"},
        {"notes", {"notes.jpeg", "notes.jpg"}, {}, "Media/notes.jpeg"},
        // The name's own extension comes first.
        {"x_proxy.png", {"x.jpeg", "x.png"}, {}, "Media/x.png"},
        // Every media-folder candidate before any proxy.
        {"a.heic", {"a.mov"}, {"a_proxy.jpeg"}, "Media/a.mov"},
        // In the proxies folder, per extension: "<base>_proxy.<e>" then "<base>.<e>".
        {"b.heic", {}, {"b.jpeg", "b_proxy.jpeg"}, "Media/Proxies/b_proxy.jpeg"},
        {"b.heic", {}, {"b_proxy.png", "b.jpeg"}, "Media/Proxies/b.jpeg"},
        {"z.jpeg", {}, {"z.jpeg"}, "Media/Proxies/z.jpeg"},
        // Nothing matches: where the source would be.
        {"gone.jpeg", {"other.jpeg"}, {}, "Media/gone.jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        TempDataFolder folder;
        auto& media = LocalMediaManager::shared();
        media.ensureDirectory();
        for (const QString& name : c.media)
            touch(QDir(media.mediaDirectoryURL()).filePath(name));
        for (const QString& name : c.proxies)
            touch(QDir(media.proxiesDirectoryURL()).filePath(name));
        EXPECT_EQ(media.resolveMediaURL(QString::fromUtf8(c.requested)),
                  QDir(folder.dataDirectory()).filePath(QString::fromUtf8(c.expected)));
    }
}

TEST(MediaStore, AFolderWithACandidateNameCountsAsFound) {
    TempDataFolder folder;
    auto& media = LocalMediaManager::shared();
    media.ensureDirectory();
    QDir(media.mediaDirectoryURL()).mkdir(QStringLiteral("d.jpeg"));
    EXPECT_EQ(media.resolveMediaURL(QStringLiteral("d.heic")),
              QDir(media.mediaDirectoryURL()).filePath("d.jpeg"));
}

// Names arrive from sync peers, imports and backups: none may reach outside the media folder.
TEST(MediaStore, UnsafeNamesAreRefusedNotFollowed) {
    TempDataFolder folder;
    auto& media = LocalMediaManager::shared();
    media.ensureDirectory();
    // Files an attacker would like to reach, next to and above the media folder.
    touch(QDir(folder.dataDirectory()).filePath(QStringLiteral("default.sqlite")));
    touch(QDir(folder.dataDirectory()).filePath(QStringLiteral("secret.jpeg")));

    const QString unsafe[] = {
        QString(),
        QStringLiteral("."),
        QStringLiteral(".."),
        QStringLiteral("../default.sqlite"),
        QStringLiteral("../secret.jpeg"),
        QStringLiteral("Proxies/../../secret.jpeg"),
        QStringLiteral("..\\secret.jpeg"),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("a\nb.jpeg"),
        QStringLiteral("tab\there.jpeg"),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b.jpeg"),
        QStringLiteral("c1") + QChar(0x85) + QStringLiteral(".jpeg"),
        QString(256, QLatin1Char('x')),
        QString(128, QChar(0x00E9)) + QStringLiteral(".png"), // 128 characters, 256+ bytes
    };
    for (const QString& name : unsafe) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(LocalMediaManager::isSafeFileName(name));
        EXPECT_FALSE(media.mediaFilePath(name).has_value());
        EXPECT_FALSE(media.proxyFilePath(name).has_value());
        const QString resolved = media.resolveMediaURL(name);
        EXPECT_FALSE(QFileInfo::exists(resolved)) << resolved.toStdString();
        const QString served = QCoro::waitFor(media.proxyURL(name));
        EXPECT_FALSE(QFileInfo::exists(served)) << served.toStdString();
    }
    EXPECT_TRUE(MediaFixtures::filesIn(media.proxiesDirectoryURL()).isEmpty());

    for (const QString& name :
         {QStringLiteral("IMG 1 (2).JPG"), QStringLiteral("été.heic"), QStringLiteral("..a"),
          QStringLiteral("$1.png"), QString(255, QLatin1Char('x'))}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(LocalMediaManager::isSafeFileName(name));
        EXPECT_EQ(media.mediaFilePath(name), QDir(media.mediaDirectoryURL()).filePath(name));
    }
}
