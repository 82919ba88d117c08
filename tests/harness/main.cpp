#include "HarnessCommand.h"

#include "platform/AppPaths.h"
#include "platform/MainThread.h"
#include "store/ModelContainer.h"
#include "store/StoreError.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace Harness {

namespace {
std::vector<HarnessCommand>& registry() {
    static std::vector<HarnessCommand> list;
    return list;
}
} // namespace

void add(const HarnessCommand& command) {
    registry().push_back(command);
}

const std::vector<HarnessCommand>& commands() {
    return registry();
}

std::shared_ptr<ModelContainer> openStore(const QString& dataFolder) {
    AppPaths::setRootOverride(dataFolder);
    try {
        return ModelContainer::open(AppPaths::storeFilePath());
    } catch (const StoreError& error) {
        err(QStringLiteral("Cannot open the store: ") + error.description());
        return nullptr;
    }
}

void out(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // A test that kills a command part-way names one of its progress lines in QN_HARNESS_HOLD_AT:
    // the command stops once it has printed that line and waits to be killed, so the kill lands
    // at that point however slow or loaded the machine is.
    static const QString holdAt = qEnvironmentVariable("QN_HARNESS_HOLD_AT");
    if (!holdAt.isEmpty() && line == holdAt) {
        for (;;)
            ::pause();
    }
}

void err(const QString& line) {
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace Harness

int main(int argc, char** argv) {
    // The video and HEIF decoders this build made: the harness runs from the tests' folder, not
    // beside them.
    if (qEnvironmentVariableIsEmpty("QN_CODECS_MODULE"))
        qputenv("QN_CODECS_MODULE", QN_CODECS_MODULE_BUILT);
    if (qEnvironmentVariableIsEmpty("QN_PLAYER_MODULE"))
        qputenv("QN_PLAYER_MODULE", QN_PLAYER_MODULE_BUILT);
    if (qEnvironmentVariableIsEmpty("QN_EXIF_MODULE"))
        qputenv("QN_EXIF_MODULE", QN_EXIF_MODULE_BUILT);
    // Headless by default: the harness never needs a display. Its screen is a desktop's
    // (1920 × 1200) rather than the offscreen default of 800 × 600, so that popovers open where
    // they would beside a full-size window instead of being pushed inside 800 points.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/qn-harness-screen-XXXXXX.json"));
    if (platform.isEmpty() || platform == "offscreen") {
        QByteArray chosen = "offscreen";
        if (screens.open() &&
            screens.write(R"({"screens":[{"name":"harness","x":0,"y":0,"width":1920,"height":1200,)"
                          R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})") > 0 &&
            screens.flush())
            chosen += ":configfile=" + QFile::encodeName(screens.fileName());
        qputenv("QT_QPA_PLATFORM", chosen);
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("com.Quillnest.App"));
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { MainThread::shutdown(); });

    QStringList arguments = app.arguments().mid(1);
    const QString name = arguments.isEmpty() ? QString() : arguments.takeFirst();
    for (const HarnessCommand& command : Harness::commands()) {
        if (name == QLatin1String(command.name))
            return command.run(arguments);
    }
    Harness::err(QStringLiteral("usage: qn-harness <command> ..."));
    for (const HarnessCommand& command : Harness::commands())
        Harness::err(QStringLiteral("  qn-harness %1 %2")
                         .arg(QLatin1String(command.name), QLatin1String(command.usage)));
    return 2;
}
