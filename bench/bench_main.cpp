// Runs every timing case, then prints the target ratios of the same run.
#include "bench_summary.h"
#include "loghandler.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdio>

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The window cases need no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Recording files and the library's debug.log are written to the current directory.
    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        std::fprintf(stderr, "cannot enter a temporary directory\n");
        return 1;
    }

    // Messages between the cases go to a pane nobody shows, instead of standard error.
    QWidget hiddenPane;
    LogHandler::log_install(&hiddenPane);

    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = reporter.printTargets();
    benchmark::Shutdown();

    QDir::setCurrent(QDir::tempPath());
    return met ? 0 : 2;
}
