#pragma once

#include <QByteArray>

// The codec module as another build of the same sources would have it: its GNU build-id note
// (name size 4, description size 20, type 3, "GNU") changed. The same size, and a module that
// loads; empty when the note is not found.
inline QByteArray fromAnotherBuild(QByteArray module) {
    static const QByteArray note("\x04\x00\x00\x00\x14\x00\x00\x00\x03\x00\x00\x00GNU\x00", 16);
    const qsizetype at = module.indexOf(note);
    if (at < 0)
        return {};
    module[at + note.size()] = char(~quint8(module[at + note.size()]));
    return module;
}
