#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away data folder for one benchmark run; the program's folders point into it.
class BenchDataFolder {
public:
    BenchDataFolder();
    ~BenchDataFolder();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Starts a headless QApplication, then runs the registered benchmarks.
int runBenchmarks(int argc, char** argv);
