#pragma once

#include <QString>

#include <variant>

// Opens a file for reading only when it is a regular file, without ever waiting in open(): a pipe
// (FIFO) opened for reading waits there until someone writes, for good when nobody does, and a
// device may wait for its hardware. What is not a regular file is refused by its entry first, and
// the file is opened non-blocking and looked at again through its descriptor, so one put in its
// place meanwhile is refused too. Any thread.
namespace RegularFile {

// A descriptor (close-on-exec, blocking reads) of the regular file at `path`; else why not, in
// plain words naming the path ("… is missing", "… is not a file", "… cannot be read (…)").
std::variant<int, QString> openForReading(const QString& path);

} // namespace RegularFile
