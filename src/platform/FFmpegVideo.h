#pragma once

#include "platform/Cancellation.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// Video stills and compressed copies through the FFmpeg libraries.
//
// Only the QuickTime/MPEG-4 family is ever opened (the demuxer is fixed, the file protocol is
// the only one allowed), so a crafted file cannot steer FFmpeg into other formats, playlists or
// network protocols. Every function is safe to call from worker threads and never throws: a
// file that cannot be read gives no result.
namespace FFmpegVideo {

// The first frame shown at or after `seconds`, turned upright by the stream's rotation and
// scaled to fit inside maxSide × maxSide (never enlarged). None when the file cannot be
// decoded or ends before that time.
//
// Decoded in the decoder process, within the decode limit (DecoderProcess): how many earlier
// frames a video's decoder keeps is the stream's to say, so what a frame costs is not known before
// it is decoded. Once cancelled, or once the program's end begins, the decode ends at once.
std::optional<QImage> frameAt(const QString& path, double seconds, int maxSide,
                              const CancellationToken& cancellation = {});

// The memory one proxy's export may take: its decoder (a frame per thread, and the frames the
// stream keeps for reference), its scaler, and x264 and AAC with their look-ahead. The largest
// ordinary export, 4K 10-bit HEVC, takes about 310 MiB by the decoder process's own account, 1080p
// about 140 MiB: two and a half times that leaves room for a longer reference chain and for
// libraries that grow. A frame no ordinary video has (8192 × 8192 with alpha at 10 bits, 512 MiB
// decoded) does not fit twice.
inline constexpr qint64 proxyLimitBytes = qint64(768) * 1024 * 1024;

// Writes an H.264/AAC MPEG-4 copy of the video to outputPath (a file that exists: a temporary name
// the caller renames once the copy is made), its stored frame fitted inside `box` (never enlarged)
// and then turned upright, with the index at the front of the file so playback can start before the
// download ends. The audio track is kept when it can be decoded. Returns false when the file cannot
// be read, encoding fails or the job is cancelled; what was written to outputPath is then
// incomplete and the caller discards it.
//
// Made in the decoder process (DecoderProcess), within proxyLimitBytes and processor time that
// grows with the video's length: what a video's decoder keeps in flight is the stream's to say. Once
// cancelled, or once the program's end begins, the export ends at once.
bool exportProxy(const QString& sourcePath, const QString& outputPath, QSize box,
                 const CancellationToken& cancellation = {});

} // namespace FFmpegVideo
