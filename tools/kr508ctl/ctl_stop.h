// SIGINT and SIGTERM (Ctrl-C, Ctrl-Break and console close on Windows) as a call on the event
// loop's thread, so the work in hand finishes before the program stops.
#ifndef CTL_STOP_H
#define CTL_STOP_H

#include <functional>

namespace ctl {

// Until the returned guard is destroyed, a stop signal runs stop() on the thread that called.
class StopSignals
{
public:
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    struct Impl;
    Impl *m_impl;
};

} // namespace ctl

#endif
