#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// HEIF photos (what iPhones take) through libheif, which turns the picture upright itself (its
// rotation and mirror boxes). libheif lives in the codec module, loaded when the first such photo
// is read (see CodecModule); the pictures themselves are decoded in the decoder process
// (DecoderProcess), since the size a header gives is no bound on the picture libheif decodes.
namespace HeifImage {

// What the file says of its primary picture, before anything is decoded.
struct Facts {
    QSize size;
    bool alpha = false;
    int sampleBytes = 1; // bytes a luma sample takes: 2 above 8 bits
};

// Sees the facts and answers whether the picture may be decoded (its memory within bounds).
using Admit = std::function<bool(const Facts&)>;
// Gets the decoded picture as a view on the decoder's own buffer, valid only during the call, and
// returns what to keep: a scaled picture or a copy, never the view itself.
using Fit = std::function<std::optional<QImage>(const QImage& view)>;

// Whether a file starting with `head` (its first bytes, at least 12) is a HEIF picture libheif
// decodes. Only a file whose start names an ISO media "ftyp" box loads the module to ask.
bool isHeif(const QByteArray& head);

// The file-name extensions (lower case, no dot) of the HEIF pictures libheif here decodes: HEIC and
// HEIF, and AVIF with its AV1 decoder. Without the module, HEIC and HEIF all the same: a picker
// keeps offering those photos, which show once the module is there.
QStringList readableSuffixes();

} // namespace HeifImage
