# Writes the source file that tells the program which codec, player and Exif modules and which
# decoder process it was built with: their sizes and SHA-256 digests. Run by the build each time one is
# linked:
#   cmake -DMODULE=<libqn_codecs.so> -DDECODER=<qn_decoder> -DPLAYER=<libqn_player.so>
#         -DEXIF=<libqn_exif.so> -DOUTPUT=<file.cpp> -P CodecModuleIdentity.cmake
file(SIZE "${MODULE}" size)
file(SHA256 "${MODULE}" digest)
file(SIZE "${DECODER}" decoder_size)
file(SHA256 "${DECODER}" decoder_digest)
file(SIZE "${PLAYER}" player_size)
file(SHA256 "${PLAYER}" player_digest)
file(SIZE "${EXIF}" exif_size)
file(SHA256 "${EXIF}" exif_digest)
# Rewritten only when it changes, so an unchanged module compiles nothing again.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "// Written by the build from the linked modules and decoder; not to be edited.
#include \"platform/CodecModule.h\"
#include \"platform/DecoderProcess.h\"
#include \"platform/ExifModule.h\"
#include \"platform/PlayerModule.h\"

const CodecModule::Identity& CodecModule::builtModule() {
    static const Identity identity{${size}, QByteArray::fromHex(\"${digest}\")};
    return identity;
}

const CheckedModule::Identity& PlayerModule::builtModule() {
    static const CheckedModule::Identity identity{${player_size}, QByteArray::fromHex(\"${player_digest}\")};
    return identity;
}

const CheckedModule::Identity& ExifModule::builtModule() {
    static const CheckedModule::Identity identity{${exif_size}, QByteArray::fromHex(\"${exif_digest}\")};
    return identity;
}

const CodecModule::Identity& DecoderProcess::builtProgram() {
    static const CodecModule::Identity identity{${decoder_size}, QByteArray::fromHex(\"${decoder_digest}\")};
    return identity;
}
" @ONLY)
