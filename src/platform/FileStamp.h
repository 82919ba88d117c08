#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// A file as it is at one moment: which file the name leads to (device and inode: a file put in
// place under the name is another one), its size and when its content or its entry last changed.
// Two stamps of one name that differ mean the name stands for other bytes now; a picture or a
// proxy made from the first no longer stands for the file. Any thread.
struct FileStamp {
    QString path;
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // content
    qint64 changedNs = 0;  // content or entry (a rename into place, a permission change)

    static FileStamp of(const QString& path) {
        FileStamp stamp;
        stamp.path = path;
        struct stat info;
        if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
            return stamp;
        stamp.exists = true;
        stamp.device = quint64(info.st_dev);
        stamp.inode = quint64(info.st_ino);
        stamp.size = qint64(info.st_size);
        stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
        return stamp;
    }

    // Whether the path still leads to the same, unchanged file.
    bool isCurrent() const { return *this == of(path); }

    friend bool operator==(const FileStamp& a, const FileStamp& b) {
        return a.path == b.path && a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
               a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
    }
};
