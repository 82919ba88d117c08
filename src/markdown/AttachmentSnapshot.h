#pragma once

#include <QString>
#include <QUuid>

// A value copy of one attachment record, taken on the main thread so that a body can be parsed
// on a worker thread without touching the store. Media references in a body are matched against
// these by file name or id.
struct AttachmentSnapshot {
    QUuid id;
    QString filename; // the file's name in the media folder, as stored
    QString typeRaw;  // "photo", "video", "pdf", "gif", …; carried for the renderer, never matched

    bool operator==(const AttachmentSnapshot&) const = default;
};
