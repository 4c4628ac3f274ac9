/*
 * Wires the standard streams into a console, hands it with the arguments to ctl::run, and derives
 * the exit status from what run returns and the state of stdout.
 */
#include "ctl.h"
#include "ctl_output.h"
#include "platform_file.h"
#include "platform_process.h"

#include <QCoreApplication>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

int main(int argc, char **argv)
{
    platform::keepRunningPastFileSizeLimit();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kr508ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KR508_VERSION));

    ctl::CheckedOutput stdoutFile(stdout);
    QTextStream out(&stdoutFile);
    QTextStream err(stderr);
    QTextStream in(stdin);
    ctl::Console console { &out, &err, isatty(fileno(stderr)) != 0, &in, {} };
    // File names as the system has them: bytes that are not text stay the bytes they were.
    const int status = ctl::run(platform::argumentsFromSystem(argc, argv), console);
    // QTextStream buffers, so the rest must reach stdoutFile before statusAfterOutput looks at it.
    out.flush();
    err.flush();
    return ctl::statusAfterOutput(status, stdoutFile, stderr);
}
