/*
 * Starts the application: creates the Qt application object, names it, installs the optional
 * probes, then shows the main object and runs the event loop until it quits.
 */
#include "app/FirstRowsProbe.h"
#include "app/MemoryProbe.h"
#include "app/QuillnestApp.h"
#include "platform/StartupWarmUp.h"

#include <QApplication>
#include <QElapsedTimer>

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    StartupWarmUp::start();
    // Set before QuillnestApp is built, since Qt derives default settings and data paths from
    // these names.
    QApplication::setOrganizationName(QStringLiteral("com.Quillnest.App"));
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillnest"));
    FirstRowsProbe::installIfAsked(sinceMain);
    MemoryProbe::installIfAsked();

    QuillnestApp quillnest;
    quillnest.show();
    return app.exec();
}
