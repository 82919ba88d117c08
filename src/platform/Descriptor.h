#pragma once

#include <QtGlobal>

#include <cerrno>
#include <unistd.h>
#include <utility>

// A file descriptor that closes itself, and whole reads and writes through one (again after a
// signal, on after a short count). Header only: the decoder process (decoder/) uses it too.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Hands the descriptor over, no longer closed here.
    int release() { return std::exchange(m_fd, -1); }

    // All `size` bytes; false when the descriptor takes no more.
    static bool writeFully(int fd, const void* data, qint64 size) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t wrote = ::write(fd, bytes, size_t(size));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            bytes += wrote;
            size -= wrote;
        }
        return true;
    }
    // Exactly `size` bytes; false when the descriptor ends (or fails) before, with `*got` (when
    // given) the bytes read.
    static bool readFully(int fd, void* data, qint64 size, qint64* got = nullptr) {
        char* bytes = static_cast<char*>(data);
        qint64 done = 0;
        while (done < size) {
            const ssize_t read = ::read(fd, bytes + done, size_t(size - done));
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                break;
            done += read;
        }
        if (got)
            *got = done;
        return done == size;
    }

private:
    int m_fd = -1;
};
