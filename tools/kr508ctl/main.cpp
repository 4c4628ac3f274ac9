#include "ctl.h"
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

    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    ctl::Console console { &out, &err, isatty(fileno(stderr)) != 0, &in };
    return ctl::run(QCoreApplication::arguments(), console);
}
