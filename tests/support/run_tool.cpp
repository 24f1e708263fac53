#include "tests/support/run_tool.h"

#include <QProcess>

ToolOutput RunTool(const QString& program, const QStringList& args, int boundMs) {
    QProcess p;
    p.start(program, args);
    ToolOutput o;
    if (!p.waitForStarted(5000) || !p.waitForFinished(boundMs)) {
        p.kill();
        p.waitForFinished(5000);
        o.Err = "did not run to its end";
        return o;
    }
    o.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.Out = p.readAllStandardOutput().toStdString();
    o.Err = p.readAllStandardError().toStdString();
    return o;
}
