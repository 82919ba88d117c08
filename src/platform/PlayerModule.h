#pragma once

#include "platform/CheckedModule.h"

#include <QString>

#include <functional>

class QWidget;

// Videos play through Qt Multimedia, which brings PulseAudio and a dozen audio libraries with it.
// They live in a module of their own (libqn_player.so), loaded the first time a video is played,
// not at every start. InlineVideoPlayer is the way in; nothing else calls the module.
namespace PlayerModule {

// Raised whenever the table below changes, so a module left from another build is refused
// instead of called through the wrong table.
inline constexpr int tableVersion = 1;

// What the module offers: a video's picture, a widget of the module's own that holds its player.
// Main thread only; every function takes a widget `make` gave.
struct Functions {
    int version = 0;
    std::size_t size = 0; // sizeof(Functions) as the module was built
    // The picture of the video at `path`, a child of `parent`, not playing yet. `changed` is
    // called whenever its position, its length or whether it plays changes.
    QWidget* (*make)(const QString& path, QWidget* parent, std::function<void()> changed) = nullptr;
    void (*play)(QWidget* video) = nullptr;
    void (*pause)(QWidget* video) = nullptr;
    bool (*isPlaying)(const QWidget* video) = nullptr;
    qint64 (*position)(const QWidget* video) = nullptr; // milliseconds
    qint64 (*duration)(const QWidget* video) = nullptr;
    void (*seek)(QWidget* video, qint64 milliseconds) = nullptr;
    // Stops, and lets go of the file and the audio device now.
    void (*release)(QWidget* video) = nullptr;
};

// The name the module exports its table under: a function returning `const Functions*`.
inline constexpr const char* entryPoint = "quillnest_player";
// The module's file name.
inline constexpr const char* fileName = "libqn_player.so";

// What the program was built with (see CheckedModule::Identity).
const CheckedModule::Identity& builtModule();

// Where the module is taken from: the file named by QN_PLAYER_MODULE when that is set (tests
// name the build's module so), else libqn_player.so beside the program.
QString modulePath();

// Loads the module at `path` only when its bytes are exactly `expected`'s (CheckedModule::open).
using Loaded = CheckedModule::LoadedTable<Functions>;
Loaded load(const QString& path, const CheckedModule::Identity& expected);

// The module's table, loaded from modulePath() on the first call; null when it is refused or
// cannot be loaded, which is told once as the codec module's absence is (CodecModule::
// tellUnavailable): videos then show their poster but do not play.
const Functions* functions();

} // namespace PlayerModule
