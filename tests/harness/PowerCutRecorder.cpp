// For tests of what a power cut leaves: with QN_HARNESS_SYNCED_JOB_LOGS naming a file, every
// fsync or fdatasync of a job log (a file in a "Jobs" folder) appends "<size> <path>" to it: the
// log's length that has reached the disk. After the harness is killed, a test cuts each log
// back to its last recorded length, which is the log a power cut at that moment would leave
// (what was written but not synced is lost with the page cache). Without the variable these
// are the system's calls and nothing more.
#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SyncCall = int (*)(int);

void record(int fd) {
    static const char* target = std::getenv("QN_HARNESS_SYNCED_JOB_LOGS");
    if (!target || !*target)
        return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return;
    path[length] = '\0';
    if (!std::strstr(path, "/Jobs/"))
        return;
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return;
    const QByteArray line = QByteArray::number(qint64(info.st_size)) + ' ' + QByteArray(path) + '\n';
    const int out = ::open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(out, line.constData(), size_t(line.size()));
    ::close(out);
}

int synced(const char* name, int fd) {
    const auto call = reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, name));
    const int result = call ? call(fd) : (errno = ENOSYS, -1);
    if (result == 0) {
        const int error = errno;
        record(fd);
        errno = error;
    }
    return result;
}

} // namespace

extern "C" int fsync(int fd) {
    return synced("fsync", fd);
}

extern "C" int fdatasync(int fd) {
    return synced("fdatasync", fd);
}
