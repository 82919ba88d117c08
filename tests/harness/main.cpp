#include "HarnessCommand.h"

#include "platform/AppPaths.h"
#include "platform/MainThread.h"
#include "store/ModelContainer.h"
#include "store/StoreError.h"

#include <QApplication>

#include <cstdio>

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
}

void err(const QString& line) {
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace Harness

int main(int argc, char** argv) {
    // Headless by default: the harness never needs a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
