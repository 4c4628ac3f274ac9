#include "platform_clock.h"

#include <QElapsedTimer>
#include <limits>

namespace platform {
namespace {
std::function<QDateTime()> &clockOverride()
{
    static std::function<QDateTime()> fn;
    return fn;
}

std::function<qint64()> &monotonicOverride()
{
    static std::function<qint64()> fn;
    return fn;
}

// Converting to local time reads the zone's rules (on glibc it checks /etc/localtime each
// time); zones change their offset on whole seconds only, so one look-up holds for a second.
struct OffsetCache
{
    qint64 second = std::numeric_limits<qint64>::min();
    int offsetSeconds = 0;
};
} // namespace

QDateTime now()
{
    const auto &fn = clockOverride();
    return fn ? fn() : QDateTime::currentDateTime();
}

QDateTime nowForStamp()
{
    const auto &fn = clockOverride();
    if (fn)
        return fn();
    static thread_local OffsetCache cache;
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    // Rounded down also before 1970.
    const qint64 second = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    if (second != cache.second) {
        cache.offsetSeconds
            = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc();
        cache.second = second;
    }
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, cache.offsetSeconds);
}

void setClock(std::function<QDateTime()> clock)
{
    clockOverride() = std::move(clock);
}

qint64 monotonicMs()
{
    const auto &fn = monotonicOverride();
    if (fn)
        return fn();
    static const QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
}

void setMonotonicClock(std::function<qint64()> clock)
{
    monotonicOverride() = std::move(clock);
}

} // namespace platform
