#include "platform/HeifImage.h"

#include "platform/CodecModule.h"

namespace HeifImage {

bool isHeif(const QByteArray& head) {
    // Every HEIF file starts with an ISO media file-type box; other pictures never load the module.
    if (head.size() < 12 || head.mid(4, 4) != "ftyp")
        return false;
    const CodecModule::Functions* codecs = CodecModule::functions();
    return codecs && codecs->heifIsSupported(head);
}

QStringList readableSuffixes() {
    const CodecModule::Functions* codecs = CodecModule::functions();
    // Without the module such photos are still kept (and shown once it is repaired): pickers go on
    // offering them, and the window says why they cannot be shown now.
    return codecs ? codecs->heifSuffixes() : QStringList{QStringLiteral("heic"), QStringLiteral("heif")};
}

} // namespace HeifImage
