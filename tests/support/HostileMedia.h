#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Small files that make a decoder take far more memory or time than their size suggests, made on
// the spot, and ordinary files of the same formats beside them.
namespace HostileMedia {

// An MNG whose header gives a frame of 16 × 16 pixels, holding a picture of 20,000 × 20,000 (its
// first rows only: the decoder makes room for all of them first). About a kilobyte.
QByteArray mngHidingAHugePicture();
// A well-formed MNG of one 16 × 16 picture.
QByteArray smallMng();

// A one-page PDF whose two content streams each inflate to `inflatedBytes` of spaces (a fraction
// of a thousandth of that, compressed).
QByteArray pdfInflatingTo(qint64 inflatedBytes);
// A one-page PDF that takes minutes of processor time to draw and hardly any memory: a shading
// worked out pixel by pixel by a function `operations` long.
QByteArray slowPdf(int operations = 50000);
// A well-formed one-page PDF with a black bar across its top.
QByteArray smallPdf();

// A 320 × 240 JPEG with `count` empty comment segments right after its start marker (before its
// frame), or, `betweenScans`, written progressive with them before its second scan.
QByteArray jpegWithEmptySegments(int count, bool betweenScans = false);

// A 320 × 240 progressive JPEG with one of its scans repeated `count` times after it. Its decoder
// goes over every block of the picture for each scan, however few bytes the scan takes: one of a
// few megapixels and as many scans in under a megabyte keeps it busy for minutes.
QByteArray jpegWithRepeatedScan(int count);

// A HEIC whose header gives its picture as 64 × 64 while its coded picture is 8192 × 8192: its
// decoder makes room for the coded picture, whatever the header says. About 16 kilobytes.
QByteArray heicHidingALargePicture();
// A well-formed HEIC of 64 × 48.
QByteArray smallHeic();

// A ProRes 4444 XQ video of four frames of 8192 × 8192 with alpha at 10 bits: each frame takes 512
// MiB decoded, and its decoder keeps one in flight for each of its threads, whatever the file's few
// megabytes suggest. Made by the ffmpeg command (one frame, then repeated without encoding again).
QByteArray proresOfHugeFrames();
// An ordinary H.264/AAC video of 320 × 240, a second long, made by the ffmpeg command.
QByteArray smallVideo();

// A named file of a table of them: whether a decoder shows it (within the decode limit), and
// whether it is decoded in the decoder process.
struct Sample {
    QString name; // a file name for it, "<what>.<format>"
    QByteArray bytes;
    bool shown = false;
    bool inDecoderProcess = false;
};
// The hostile files above (each refused, or decoded within the limit elsewhere: none is shown)
// and ordinary ones of their formats (each shown).
std::vector<Sample> samples();
// The hostile video above (its proxy is never made: not within the export's bound) and an ordinary
// one (`shown`: its proxy is made); both exported in the decoder process.
std::vector<Sample> videos();

} // namespace HostileMedia
