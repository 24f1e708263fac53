// Runs a program to its end for a test (a tool of the field, or the program under test) and keeps
// what it said. Started with posix_spawn, as SimProcess starts the simulator: a QProcess started
// from the test's own process leaves ThreadSanitizer blind to the main thread's locks from then on
// (every later hand-over between threads would read as a race).
#pragma once

#include <string>

#include <QString>
#include <QStringList>

struct ToolOutput {
    int Code = -1;  // -1: it did not end normally, or not within the bound
    std::string Out, Err;
};

// `program` is looked up on PATH when it has no slash; the environment is the test's.
ToolOutput RunTool(const QString& program, const QStringList& args, int boundMs = 60000);
