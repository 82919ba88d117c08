#pragma once

// Work the first window would otherwise do on the main thread while it is built, done first on a
// worker beside it:
// - Qt reads a picture of unknown format by asking every image format plugin in turn, loading
//   each plugin and its libraries on the first such read; the first comes early (the style's icon
//   for a toolbar's overflow button).
// - The first date written in the locale's words reads much of the locale's data (DateStyle).
// - The passcode store's first read loads the keyring's library (libsecret, with GIO) while the
//   program waits for its answer; the store is opened meanwhile.
// Call start() once the application object exists. Whatever the window needs before the worker
// is done waits for the work already under way rather than doing it again.
namespace StartupWarmUp {

void start();

} // namespace StartupWarmUp
