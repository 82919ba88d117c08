/*
 * A store is created and closed in this process, loses its write permission bits, and is then
 * opened by a separate harness process. The child process lets the test drop root privileges for
 * that open alone. The verdict comes from the harness's exit code and the end of its standard
 * output.
 */
#include "platform/AppPaths.h"
#include "store/ModelContainer.h"
#include "support/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

// A store whose file cannot be written opens for reading only, and says so. (Run as root, the
// file would be written all the same, so the harness runs as "nobody" then.)
TEST(ReadOnlyStore, IsToldApartWhenItOpens) {
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qn-readonly-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    {
        // Opening creates the file, and the end of the block lets go of the container before the
        // harness opens the same store.
        auto container = ModelContainer::open(folder.filePath(QStringLiteral("default.sqlite")));
        EXPECT_FALSE(container->isReadOnly());
    }
    QStringList command{qEnvironmentVariable("QN_HARNESS"), QStringLiteral("start-store"), folder.path()};
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
            GTEST_SKIP() << "run as root without runuser or a user nobody";
        // The empty name makes filePath() return the folder itself. QTemporaryDir gives access to
        // its owner alone, so without that chown "nobody" could not reach the store inside.
        const QStringList names = QDir(folder.path()).entryList(QDir::Files) << QString(); // and the folder
        for (const QString& name : names)
            ASSERT_EQ(::chown(QDir(folder.path()).filePath(name).toLocal8Bit().constData(), nobody->pw_uid,
                              nobody->pw_gid),
                      0);
        command = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"),
                              QStringLiteral("--")} +
                  command;
    }
    QFile::setPermissions(folder.filePath(QStringLiteral("default.sqlite")),
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QProcess harness;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables point into the folder, which the harness's user owns even after the switch to
    // "nobody".
    env.insert(QStringLiteral("HOME"), folder.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    harness.setProcessEnvironment(env);
    // start() takes the list by reference, so the arguments it reads no longer include the program
    // that takeFirst() removed.
    harness.start(command.takeFirst(), command);
    ASSERT_TRUE(harness.waitForFinished(30000));
    const QString out = QString::fromUtf8(harness.readAllStandardOutput());
    EXPECT_EQ(harness.exitCode(), 0) << harness.readAllStandardError().toStdString();
    EXPECT_TRUE(out.trimmed().endsWith(QStringLiteral("default.sqlite (read-only)"))) << out.toStdString();
}
