/*
 * Hands out a pointer to one static table of Codecs functions, tagged with its version and byte
 * size, through an unmangled C symbol.
 */
#include "codecs/Codecs.h"
#include "platform/CodecModule.h"

// The one symbol the module exports.
extern "C" __attribute__((visibility("default"))) const CodecModule::Functions* quillnest_codecs() {
    // Static, so the returned pointer stays valid after the call.
    static const CodecModule::Functions table{
        .version = CodecModule::tableVersion,
        .size = sizeof(CodecModule::Functions),
        .videoFrameAt = &Codecs::videoFrameAt,
        .videoExportProxy = &Codecs::videoExportProxy,
        .heifIsSupported = &Codecs::heifIsSupported,
        .heifSuffixes = &Codecs::heifSuffixes,
        .heifReadFile = &Codecs::heifReadFile,
        .heifReadData = &Codecs::heifReadData,
    };
    return &table;
}
