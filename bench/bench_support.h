// Helpers shared by the benchmark programs: keeping the stand-in and the files they write from
// growing during long runs, and reading the process's resident memory.
#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

#include <cstdint>

namespace bench {

// The stand-in keeps the newest 16 MiB written to each side of a bridge. This drops them by
// restoring the default world, which also closes everything, and opens the UART of bridge 0
// again behind the driver's back (the driver keeps its own open state and index).
void restartStandinUart();
// The same for the SPI side: the bridge at index 0 open with its SPI interface initialised.
void restartStandinSpi();

// Empties the recording files, the library's debug.log and the log files of the run in the
// current directory. Writers open them for appending, so they go on at the new end.
void truncateOutputFiles();

// Resident set size of this process in bytes, from /proc/self/statm.
std::int64_t residentBytes();

// The peak resident set size of this process in bytes (VmHWM of /proc/self/status), and its
// reset to the present size (through /proc/self/clear_refs), so a phase's own peak is measured.
std::int64_t peakResidentBytes();
void resetPeakResident();

// Points standard output at /dev/null until destroyed (the SPI dump also goes to the console).
class StdoutSilenced
{
public:
    StdoutSilenced();
    ~StdoutSilenced();
    StdoutSilenced(const StdoutSilenced &) = delete;
    StdoutSilenced &operator=(const StdoutSilenced &) = delete;

private:
    int saved_;
};

} // namespace bench

#endif
