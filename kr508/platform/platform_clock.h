#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

#include <QDateTime>
#include <functional>

// The program's one source of wall-clock time (recording file names and lines, log lines), so
// tests can pin it. Not thread-safe to change while messages are logged from other threads.
namespace platform {

QDateTime now();

// Replaces the clock; an empty function restores the local system time.
void setClock(std::function<QDateTime()> clock);

} // namespace platform

#endif
