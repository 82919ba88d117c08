#pragma once

#include <QString>

#include <cstdio>

// A diagnostic line on the standard output (or `stream`), written at once: the one way the program
// prints a line.
inline void printConsoleLine(const QString& line, FILE* stream = stdout) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stream);
    std::fflush(stream);
}
