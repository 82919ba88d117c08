/*
 * Lets a test run its other half in a child process with a session bus and keyring of its own, and
 * drives the Secret Service over D-Bus. The parent calls runChildHalf, which builds a throwaway
 * home, starts this same program again through dbus-run-session, and judges the child by its exit
 * code and printed summary. Inside the child, the lock functions first look up which collection
 * the alias "default" stands for, then act on that path over the session bus they inherit.
 */
#include "support/PrivateKeyring.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace PrivateKeyring {

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// Asks the service to resolve the alias on each call, so no path is kept between calls. A failed
// call gives an empty path, which both callers turn into false.
QString defaultCollection() {
    QDBusMessage call = QDBusMessage::createMethodCall(secretsService, secretsPath, serviceInterface,
                                                       QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> reply = QDBusConnection::sessionBus().call(call);
    return reply.isValid() ? reply.value().path() : QString();
}

} // namespace

void runChildHalf(const char* marker, const QString& filter, const QString& passed) {
    // Checked before anything is started: if the filter also matched the calling test, the child
    // would otherwise start a child of its own.
    if (qEnvironmentVariableIsSet(marker))
        GTEST_SKIP() << "the child runs the other half";
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        GTEST_SKIP() << "needs dbus-run-session and gnome-keyring-daemon";
    // Declared before the child process, so it is destroyed after it: QProcess kills a child that
    // is still running before the folder goes.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The keyring daemon keeps its files under these: never the run's shared keyring's.
    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {{"HOME", "home"},
                   {"XDG_DATA_HOME", "data"},
                   {"XDG_CONFIG_HOME", "config"},
                   {"XDG_CACHE_HOME", "cache"},
                   {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& folder : folders) {
        const QString path = home.filePath(QString::fromLatin1(folder.folder));
        QDir().mkpath(path);
        environment.insert(QString::fromLatin1(folder.variable), path);
    }
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Both variables would lead the child back to the bus and keyring of the outer session.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The shell takes the first argument after the script as $0 (this test program) and the filter
    // as "$@". printf adds no newline, which would become part of the password, and eval takes
    // over the variables the daemon prints. With exec the tests replace the shell, so their exit
    // code is the one passed on.
    child.start(
        QStringLiteral("dbus-run-session"),
        {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("eval \"$(printf testpass | gnome-keyring-daemon --unlock --components=secrets "
                        "2>/dev/null)\"; exec \"$0\" \"$@\""),
         QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter});
    // Three minutes. False also when the program could not be started.
    const bool finished = child.waitForFinished(180000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: a filter that matches nothing also ends with 0, but
    // prints "0 tests".
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] ") + passed)) << output.toStdString();
}

bool lockDefaultCollection() {
    const QString collection = defaultCollection();
    if (collection.isEmpty())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(secretsService, secretsPath, serviceInterface, QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    // An answer to Lock does not prove that the collection is locked, so the state is read back.
    return reply.type() == QDBusMessage::ReplyMessage && isDefaultCollectionLocked();
}

// False can mean unlocked, no default collection or a failed call, so it does not prove that the
// keyring is open.
bool isDefaultCollectionLocked() {
    const QString collection = defaultCollection();
    if (collection.isEmpty())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        secretsService, collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(call);
    return reply.isValid() && reply.value().variant().toBool();
}

} // namespace PrivateKeyring
