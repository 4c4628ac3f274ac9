// A recording file as the command service writes it on the stand-in, for the benchmarks that
// read recordings back.
#ifndef BENCH_RECORDING_H
#define BENCH_RECORDING_H

#include <QString>

namespace bench {

// Sends frames voltage frames of the three kinds through the service on bridge 0 of the stand-in
// (channel c of frame n holds (37c + n) mod 1024, so every code is in use) and returns the name
// of the recording file written in the current directory, the only one there; empty when the
// UART or the file could not be opened. The driver's log lines are dropped meanwhile.
QString serviceRecording(int frames);

} // namespace bench

#endif
