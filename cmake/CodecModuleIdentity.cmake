# Writes the source file that tells the program which codec module it was built with: the
# module's size and SHA-256 digest. Run by the build each time the module is linked:
#   cmake -DMODULE=<libqn_codecs.so> -DOUTPUT=<file.cpp> -P CodecModuleIdentity.cmake
file(SIZE "${MODULE}" size)
file(SHA256 "${MODULE}" digest)
# Rewritten only when it changes, so an unchanged module compiles nothing again.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "// Written by the build from the linked codec module; not to be edited.
#include \"platform/CodecModule.h\"

const CodecModule::Identity& CodecModule::builtModule() {
    static const Identity identity{${size}, QByteArray::fromHex(\"${digest}\")};
    return identity;
}
" @ONLY)
