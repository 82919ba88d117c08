# Writes the source file that tells the program which codec module and which decoder process it
# was built with: their sizes and SHA-256 digests. Run by the build each time either is linked:
#   cmake -DMODULE=<libqn_codecs.so> -DDECODER=<qn_decoder> -DOUTPUT=<file.cpp> -P CodecModuleIdentity.cmake
file(SIZE "${MODULE}" size)
file(SHA256 "${MODULE}" digest)
file(SIZE "${DECODER}" decoder_size)
file(SHA256 "${DECODER}" decoder_digest)
# Rewritten only when it changes, so an unchanged module compiles nothing again.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "// Written by the build from the linked codec module and decoder; not to be edited.
#include \"platform/CodecModule.h\"
#include \"platform/DecoderProcess.h\"

const CodecModule::Identity& CodecModule::builtModule() {
    static const Identity identity{${size}, QByteArray::fromHex(\"${digest}\")};
    return identity;
}

const CodecModule::Identity& DecoderProcess::builtProgram() {
    static const CodecModule::Identity identity{${decoder_size}, QByteArray::fromHex(\"${decoder_digest}\")};
    return identity;
}
" @ONLY)
