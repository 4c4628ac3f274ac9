#include "ctl_stop.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <windows.h>

namespace ctl {

namespace {

std::atomic<bool> g_stop { false };

BOOL WINAPI onConsoleEvent(DWORD)
{
    g_stop = true;
    return TRUE;
}

} // namespace

struct StopSignals::Impl
{
    QTimer timer; // the handler runs on its own thread: the loop looks at the mark
};

StopSignals::StopSignals(std::function<void()> stop)
    : m_impl(new Impl)
{
    g_stop = false;
    QObject::connect(&m_impl->timer, &QTimer::timeout, [stop] {
        if (g_stop.exchange(false))
            stop();
    });
    m_impl->timer.start(50);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    delete m_impl;
}

} // namespace ctl
