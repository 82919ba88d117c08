/*
 * Reads the GPS tags out of a photo's bytes with exiv2 and hands that reading out through a table
 * of functions. photoGps() has the library parse the bytes, then asks rationals() and asciiText()
 * for both coordinates and their reference texts, and answers only when all four are there in the
 * types expected.
 */
#include "platform/ExifModule.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace {

void muteLibraryLog() {
    static std::once_flag once;
    // exiv2 writes warnings about odd files to stderr; an odd photo is not worth a line.
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// The fractions are passed on as numerator and denominator, one to three of them. Nothing is
// divided here, so a zero denominator reaches the caller as it stands.
std::optional<std::vector<std::pair<qint64, qint64>>> rationals(const Exiv2::ExifData& exif,
                                                                const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end())
        return std::nullopt;
    const Exiv2::TypeId type = it->typeId();
    if (type != Exiv2::unsignedRational && type != Exiv2::signedRational)
        return std::nullopt;
    const long count = it->count();
    if (count < 1 || count > 3)
        return std::nullopt;
    std::vector<std::pair<qint64, qint64>> parts;
    for (long i = 0; i < count; ++i) {
        const Exiv2::Rational r = it->toRational(i);
        parts.emplace_back(r.first, r.second);
    }
    return parts;
}

// A missing tag or one of another type gives none; a tag holding only NULs gives an empty text.
std::optional<QString> asciiText(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->typeId() != Exiv2::asciiString)
        return std::nullopt;
    QString text = QString::fromStdString(it->toString());
    // Stored with its terminating NUL, which some writers repeat.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

std::optional<ExifModule::PhotoGps> photoGps(const QByteArray& head) {
    muteLibraryLog();
    if (head.isEmpty())
        return std::nullopt;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(head.constData()),
                                               long(head.size()));
        if (!image.get())
            return std::nullopt;
        // The Exif data stays empty until this call has filled it.
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        auto latitude = rationals(exif, "Exif.GPSInfo.GPSLatitude");
        auto longitude = rationals(exif, "Exif.GPSInfo.GPSLongitude");
        auto latitudeReference = asciiText(exif, "Exif.GPSInfo.GPSLatitudeRef");
        auto longitudeReference = asciiText(exif, "Exif.GPSInfo.GPSLongitudeRef");
        if (!latitude || !longitude || !latitudeReference || !longitudeReference)
            return std::nullopt;
        return ExifModule::PhotoGps{std::move(*latitude), std::move(*longitude),
                                    std::move(*latitudeReference), std::move(*longitudeReference)};
    } catch (const std::exception&) {
        // The library throws on bytes it cannot parse; to the caller that is the same as a photo
        // without a position.
        return std::nullopt;
    }
}

} // namespace

// The one symbol the module exports.
extern "C" __attribute__((visibility("default"))) const ExifModule::Functions* quillnest_exif() {
    // Static, so the pointer stays good after the call.
    static const ExifModule::Functions table{
        .version = ExifModule::tableVersion,
        .size = sizeof(ExifModule::Functions),
        .photoGps = &photoGps,
    };
    return &table;
}
