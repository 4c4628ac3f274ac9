#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

#include <QDateTime>
#include <functional>

// The program's one source of wall-clock time (recording file names and lines, log lines), so
// tests can pin it. Not thread-safe to change while messages are logged from other threads.
namespace platform {

QDateTime now();

// The same wall-clock time as now(), for stamping lines that are written many times a second:
// the zone's offset from UTC is looked up once a second per thread (a time-zone change shows
// within a second), not on every call. The result carries a fixed offset from UTC rather than
// local time, so it prints the same date and time but does not follow a zone in arithmetic.
// A clock set by setClock is returned as it is.
QDateTime nowForStamp();

// Replaces the clock; an empty function restores the local system time.
void setClock(std::function<QDateTime()> clock);

// Milliseconds from an arbitrary start on a clock that never goes back (not the wall clock),
// for timing waits and intervals; tests replace it, as the clock above.
qint64 monotonicMs();

// Replaces the monotonic clock; an empty function restores the system's.
void setMonotonicClock(std::function<qint64()> clock);

} // namespace platform

#endif
