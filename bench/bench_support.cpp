/*
 * Resets the simulated bridge during runs, empties output files, reads memory figures from /proc
 * and silences standard output. The restart functions go straight to the CH347 calls and use
 * device index 0. The memory readers give 0 when their /proc file cannot be opened or parsed.
 */
#include "bench_support.h"

#include "ch347.h"
#include "ch347sim.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace bench {

void restartStandinUart()
{
    ch347sim_default();
    CH347Uart_Open(0);
}

void restartStandinSpi()
{
    ch347sim_default();
    CH347OpenDevice(0);
    spiCon config {};
    CH347SPI_GetCfg(0, &config);
    CH347SPI_Init(0, &config);
}

void truncateOutputFiles()
{
    const QStringList names = QDir::current().entryList(
        { QStringLiteral("KR508_UART_SPI_Data_Recording_*.txt"), QStringLiteral("debug.log"),
            QStringLiteral("KR508_*.log") },
        QDir::Files);
    for (const QString &name : names)
        QFile::resize(name, 0);
}

std::int64_t residentBytes()
{
    long long pages = 0;
    long long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    // The second field of statm counts pages, so 2,560 pages of 4,096 bytes give 10,485,760.
    return static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

std::int64_t peakResidentBytes()
{
    long long kb = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1)
                break;
        }
        std::fclose(f);
    }
    return static_cast<std::int64_t>(kb) * 1024;
}

void resetPeakResident()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

StdoutSilenced::StdoutSilenced()
{
    // Text already buffered must reach the real output before the descriptor is redirected.
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

StdoutSilenced::~StdoutSilenced()
{
    // Flushed while the descriptor still points at /dev/null, otherwise silenced text would appear
    // after the restore.
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
}

} // namespace bench
