#include "platform_mapped.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace platform {

namespace {

thread_local sigjmp_buf *t_jump = nullptr;
struct sigaction g_previous;

void onBusError(int signal, siginfo_t *info, void *context)
{
    if (sigjmp_buf *jump = t_jump) {
        t_jump = nullptr;
        siglongjmp(*jump, 1);
    }
    // Not a guarded read: as without this handler.
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    // Returning runs the faulting access again, which now ends the process as it would have.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGBUS, &plain, nullptr);
}

void install()
{
    struct sigaction action = {};
    action.sa_sigaction = onBusError;
    sigemptyset(&action.sa_mask);
    // Not blocked while handled: the jump out leaves the signal mask as it was.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGBUS, &action, &g_previous);
}

} // namespace

bool readMapped(const std::function<void()> &read)
{
    static std::once_flag installed;
    std::call_once(installed, install);
    sigjmp_buf jump;
    sigjmp_buf *const outer = t_jump;
    struct Restore
    {
        sigjmp_buf *outer;
        ~Restore() { t_jump = outer; }
    } restore { outer };
    if (sigsetjmp(jump, 0) != 0)
        return false;
    t_jump = &jump;
    read();
    return true;
}

} // namespace platform
