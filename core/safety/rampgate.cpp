/*
 * Checks a voltage table against what the board holds, then hands out the ramp's frames one by
 * one. A ramp starts with begin(), after which the owner calls step(), waits the milliseconds it
 * returns and calls again until it gets -1. Completion, a write fault, an interruption and stop()
 * all go through finish(), which sets what ended() reports. The held codes are shared by planning,
 * progress and the final message.
 */
#include "rampgate.h"

namespace kr508 {

namespace {

// finish() fills both markers, so a ramp of 7 frames stopped after two writes reads "stopped after
// frame 2 of 7".
const char kStoppedAfter[] = "stopped after frame %1 of %2";

} // namespace

RampGate::RampGate(QObject *parent)
    : QObject(parent)
{
}

// The held codes must accept the board's key before anything is planned, since a plan starts from
// what that board holds. A mismatch returns their refusal with no frames.
GatePlan RampGate::plan(const QString &key, const Codes &table, uint8_t command)
{
    GatePlan plan;
    if (!m_held.meet(key)) {
        plan.refusal = m_held.refusal();
        return plan;
    }
    return m_held.planTo(table, command, m_map);
}

// Nothing is written here: the plan serves only to count frames and find a refusal. On an open
// board a plan of two frames or more is turned away, while a closed one passes whatever the count.
bool RampGate::passes(
    const QString &key, const Codes &table, uint8_t command, bool open, QString *why)
{
    if (m_active) {
        *why = QStringLiteral("a ramp is running: the command waits for it in the queue or is "
                              "sent when it has ended");
        return false;
    }
    // The service refuses the others itself, with its own words.
    if (command > kCommandDifferent)
        return true;
    const GatePlan planned = plan(key, table, command);
    if (!planned.ok) {
        *why = planned.refusal;
        return false;
    }
    // A closed UART moves nothing: the frame is only assembled, as ever.
    if (open && planned.frames.size() > 1) {
        *why = QStringLiteral("the board would move more than a channel's max step: the command "
                              "takes a ramp of %1 frames")
                   .arg(planned.frames.size());
        return false;
    }
    // Reached only when the command passes, so a refusal leaves the held codes' notice untaken.
    sayNotice();
    return true;
}

bool RampGate::begin(const QString &key, const Codes &table, uint8_t command)
{
    m_plan = plan(key, table, command);
    m_written = 0;
    m_end = Fault();
    m_endReported = false;
    if (!m_plan.ok) {
        m_over = true;
        m_end = { Fault::Kind::Refused, m_plan.refusal };
        return false;
    }
    m_over = false;
    sayNotice();
    if (!m_plan.entering.isEmpty())
        emit notice(describeEntering(m_plan, m_held.codes(), m_map));
    // Set before started is emitted, so a directly connected slot already sees active() as true.
    m_active = true;
    emit started(int(m_plan.frames.size()), m_plan.totalMs);
    return true;
}

// With 3 frames, the first two calls return the delay of the frame that follows and the third
// returns -1. Calling again after the end is harmless and writes nothing.
int RampGate::step(const Writer &write, const std::function<bool()> &interrupted)
{
    if (m_over)
        return -1;
    const std::size_t index = m_written;
    if (index > 0 && interrupted && interrupted()) {
        finish({ Fault::Kind::Stopped, QLatin1String(kStoppedAfter) }, false);
        return -1;
    }
    const Written written = write(m_plan.frames[index]);
    if (written.fault) {
        // The frame's own fault; the ramp's end adds where it stopped.
        finish({ written.fault.kind,
                   written.fault.text + QStringLiteral("; the ramp ended after frame %1 of %2") },
            written.reported);
        return -1;
    }
    // Counted only after a write without fault, so the closing message never includes the frame
    // that failed.
    m_written = index + 1;
    const std::size_t frames = m_plan.frames.size();
    emit progress(int(m_written), int(frames), m_held.codes());
    if (m_written == frames) {
        finish(Fault(), false);
        return -1;
    }
    return m_plan.frames[m_written].delayMs;
}

bool RampGate::stop()
{
    if (m_over)
        return false;
    finish({ Fault::Kind::Stopped, QLatin1String(kStoppedAfter) }, false);
    return true;
}

void RampGate::finish(const Fault &fault, bool reported)
{
    m_over = true;
    m_active = false;
    Fault ended = fault;
    // Flushing comes first because its fault takes the place of the ramp's own: even a ramp that
    // reached its target ends with a fault if the flush returns one.
    if (const Fault unsaved = m_held.flush())
        ended = unsaved;
    if (ended) {
        // A flush fault may carry no markers, so the counts are filled in only where the text asks
        // for them.
        if (ended.text.contains(QLatin1String("%1")))
            ended.text = ended.text.arg(m_written).arg(m_plan.frames.size());
        ended.text += QStringLiteral("; the board holds %1").arg(describeCodes(m_held.codes()));
    }
    m_end = ended;
    m_endReported = reported;
}

void RampGate::sayNotice()
{
    const QString said = m_held.takeNotice();
    if (!said.isEmpty())
        emit notice(said);
}

} // namespace kr508
