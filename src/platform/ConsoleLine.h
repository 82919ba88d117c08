#pragma once

#include <QString>

#include <cstdio>

// A diagnostic line on the standard output, written at once.
inline void printConsoleLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}
