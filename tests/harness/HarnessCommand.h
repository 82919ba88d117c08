#pragma once

#include <QStringList>

#include <memory>
#include <vector>

class ModelContainer;

// qn-harness: the headless door into the program for end-to-end tests. Each command lives in a
// file of its own and registers itself here.
struct HarnessCommand {
    const char* name;
    const char* usage; // the arguments after the command name
    int (*run)(const QStringList& arguments);
};

namespace Harness {

void add(const HarnessCommand& command);
const std::vector<HarnessCommand>& commands();

// Points the program's data, settings and temporary folders at `dataFolder` and opens the store
// there. Prints the error and returns null when it cannot be opened.
std::shared_ptr<ModelContainer> openStore(const QString& dataFolder);

// Prints a line on standard output / standard error and flushes it.
void out(const QString& line);
void err(const QString& line);

} // namespace Harness

// Registers a command at start-up: QN_HARNESS_COMMAND("dump", "<data folder>", runDump)
#define QN_HARNESS_COMMAND(name, usage, function)                                                            \
    static const bool registered_##function = (Harness::add({name, usage, function}), true);
