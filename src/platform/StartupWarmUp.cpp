#include "platform/StartupWarmUp.h"

#include "platform/DateStyle.h"
#include "platform/ThreadHandOff.h"

#include <QBuffer>
#include <QByteArray>
#include <QDate>
#include <QImageReader>
#include <QLibrary>
#include <QLocale>
#include <QThreadPool>

namespace StartupWarmUp {

void start() {
    // The global pool's threads are waited for when the application ends.
    ThreadHandOff::start(*QThreadPool::globalInstance(), [] {
        // The keyring's library, as QtKeychain names it: its first read loads it (with GIO) on the
        // main thread before the window is built, and then finds it loaded.
        QLibrary(QStringLiteral("secret-1"), 0).load();
        // A PNG's signature: no plugin claims it, so every one of them is asked (and loaded)
        // before Qt's own PNG reader answers.
        QByteArray signature("\x89PNG\r\n\x1a\n", 8);
        QBuffer buffer(&signature);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        (void)reader.format();
        (void)DateStyle::abbreviated(QDate::currentDate(), QLocale());
    });
}

} // namespace StartupWarmUp
