#ifndef PLATFORM_PROCESS_H
#define PLATFORM_PROCESS_H

namespace platform {

// A write past the process's file-size limit then fails with EFBIG, which the recording file
// and the log report as a lost record, instead of killing the program (SIGXFSZ). Call once at
// start; nothing to do where there is no such signal.
void keepRunningPastFileSizeLimit();

// The cores this process may run on: those of its affinity where the system keeps one (taskset,
// a container's CPU set), which QThread::idealThreadCount() does not look at; at least 1.
int usableCores();

// Names the calling thread for `top -H`, a profiler or a debugger (at most 15 bytes show on
// Linux); nothing where the system keeps no such name.
void nameThisThread(const char *name);

} // namespace platform

#endif
