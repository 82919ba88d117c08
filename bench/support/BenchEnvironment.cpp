/*
 * Keeps the program's folders inside a temporary directory while a BenchDataFolder lives, and
 * hosts the benchmark run.
 */
#include "support/BenchEnvironment.h"

#include "platform/AppPaths.h"

#include <QApplication>

#include <benchmark/benchmark.h>

BenchDataFolder::BenchDataFolder() {
    AppPaths::setRootOverride(m_dir.path());
}

BenchDataFolder::~BenchDataFolder() {
    AppPaths::setRootOverride(QString());
}

int runBenchmarks(int argc, char** argv) {
    // Must come before QApplication, which reads the variable when constructed; a non-empty value
    // from the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("com.Quillnest.App"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
