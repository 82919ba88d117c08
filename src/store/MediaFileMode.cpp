#include "store/MediaFileMode.h"

#include "platform/PendingFile.h"

#include <QFile>

#include <sys/stat.h>

namespace MediaFileMode {

namespace {

// The umask, read without changing it (umask(2) can only be read by setting it, which would race
// with files other threads create meanwhile); 022 when the system does not say.
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

} // namespace

mode_t mode() {
    return requested & ~currentUmask();
}

bool apply(int fd) {
    return fd >= 0 && ::fchmod(fd, mode()) == 0;
}

bool apply(const QString& path) {
    return !path.isEmpty() && ::chmod(QFile::encodeName(path).constData(), mode()) == 0;
}

bool commit(PendingFile& pending) {
    apply(pending.temporaryPath());
    return pending.commit();
}

} // namespace MediaFileMode
