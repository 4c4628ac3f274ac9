// What a long `kr508ctl run` script costs before its first frame: a script of LINES lines
// (default a million) of four kinds (send --value, send --codes FILE, codes FILE, set) read and
// checked whole, with no bridge to open afterwards, so the run ends after the check. Measured:
// the peak resident memory of the check beyond the process before it, per line, and the time
// per line. In a process of its own: bench_script [LINES].
#include "bench_support.h"
#include "ch347sim.h"
#include "ctl.h"
#include "platform_sleep.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

namespace {

// Each line used to keep its 256 codes (about 1.4 KB).
constexpr double kBytesPerLineLimit = 200;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const long lines = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    if (lines <= 0) {
        std::fprintf(stderr, "usage: bench_script [lines]\n");
        return 1;
    }
    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        std::fprintf(stderr, "cannot enter a temporary directory\n");
        return 1;
    }
    {
        QFile codes(QStringLiteral("a.csv"));
        QFile script(QStringLiteral("script.txt"));
        if (!codes.open(QIODevice::WriteOnly) || !script.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the script\n");
            return 1;
        }
        for (int i = 0; i < 256; ++i)
            codes.write(QByteArray::number(i * 4) + (i % 16 == 15 ? "\n" : ","));
        QByteArray text;
        for (long i = 0; i < lines; ++i) {
            switch (i % 4) {
            case 0:
                text += "send --value " + QByteArray::number(int(i % 1024)) + " --command same\n";
                break;
            case 1:
                text += "send --codes a.csv --command different\n";
                break;
            case 2:
                text += "codes a.csv\n";
                break;
            default:
                text += "set " + QByteArray::number(int(i % 16)) + " 3 "
                    + QByteArray::number(int(i % 1000)) + "\n";
                break;
            }
            if (text.size() > (1 << 20)) {
                script.write(text);
                text.clear();
            }
        }
        script.write(text);
    }
    const double scriptMB = double(QFileInfo(QStringLiteral("script.txt")).size()) / 1e6;

    platform::setSleeper([](unsigned) {});
    ch347sim_default();
    ch347sim_detach(0); // no bridge: the run stops at the open, after the whole check
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    ctl::Console console { &outStream, &errStream, false, nullptr, {} };
    bench::resetPeakResident();
    const std::int64_t before = bench::residentBytes();
    QElapsedTimer clock;
    clock.start();
    const int status = ctl::run(
        { QStringLiteral("kr508ctl"), QStringLiteral("run"), QStringLiteral("script.txt") },
        console);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const std::int64_t peak = bench::peakResidentBytes();
    errStream.flush();
    const double perLine = double(peak - before) / double(lines);
    const bool checked = status == 1 && !err.contains(QStringLiteral("script.txt:"));
    const bool ok = checked && perLine <= kBytesPerLineLimit;
    std::printf("kr508ctl run, a script of %ld lines (%.0f MB) checked before the first frame\n",
        lines, scriptMB);
    std::printf("  peak memory of the check          %8.1f MB   (%.0f bytes a line; <= %.0f) %s\n",
        double(peak - before) / 1048576.0, perLine, kBytesPerLineLimit, ok ? "met" : "MISSED");
    std::printf("  time                              %8.3f s    (%.2f us a line)\n", seconds,
        seconds * 1e6 / double(lines));
    if (!checked)
        std::printf("  MISSED: the run did not end at the open: status %d, %s\n", status,
            qPrintable(err.left(200)));
    QDir::setCurrent(QDir::tempPath());
    return ok ? 0 : 2;
}
