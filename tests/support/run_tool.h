// Runs a program to its end for a test (a tool of the field, or the program under test) and keeps
// what it said.
#pragma once

#include <string>

#include <QString>
#include <QStringList>

struct ToolOutput {
    int Code = -1;  // -1: it did not end normally, or not within the bound
    std::string Out, Err;
};

ToolOutput RunTool(const QString& program, const QStringList& args, int boundMs = 60000);
