// The session's side of the safe-output gate (rampgate.h): the open board's key, and ramps as
// items of the queue, each frame written as the service writes any.
#include "app_icd.h"
#include "session.h"

namespace kr508 {

void Session::setStateDirectory(const QString &directory)
{
    m_gate.held().setDirectory(directory);
}

QString Session::boardKey() const
{
    return isOpen() ? m_lock.identity() : QString();
}

bool Session::loadHeld()
{
    if (!isOpen())
        return fail(Fault::Kind::NotOpen, QStringLiteral("the UART is not open"));
    if (!m_gate.held().meet(boardKey()))
        return fail(Fault::Kind::Refused, m_gate.held().refusal());
    return succeed();
}

GatePlan Session::planVoltage(uint8_t command)
{
    return m_gate.plan(boardKey(), codes(), command);
}

bool Session::rampVoltage(uint8_t command, uint8_t group, uint8_t subGroup)
{
    // Refused now, so the front end can say so before anything is queued; planned again when
    // its turn comes, from what the board holds then.
    const GatePlan now = planVoltage(command);
    if (!now.ok && command <= kCommandDifferent)
        return fail(Fault::Kind::Refused, now.refusal);
    // One frame with nothing queued before it, or nothing to move (a closed UART), is the
    // one-frame path, now.
    if (!m_queue.isBusy() && (!isOpen() || !now.ok || now.frames.size() == 1))
        return sendVoltage(command, group, subGroup);
    if (group > icd::kSelectAll || subGroup > icd::kSelectAll) {
        return fail(Fault::Kind::Refused,
            QStringLiteral("the service refused command %1 with selectors %2, %3")
                .arg(command)
                .arg(group)
                .arg(subGroup));
    }
    // To the table of the moment the command was given.
    const Codes table = codes();
    succeed();
    m_queue.enqueue(
        [this, table, command, group, subGroup](WorkQueue::Done done) {
            if (m_gate.begin(boardKey(), table, command))
                rampStep(done, group, subGroup);
            else
                endRamp(done);
        },
        [this](WorkQueue::Done done) {
            if (m_gate.stop())
                endRamp(done);
        });
    return true;
}

void Session::rampStep(const WorkQueue::Done &done, uint8_t group, uint8_t subGroup)
{
    const auto write = [this, group, subGroup](const PlannedFrame &frame) {
        RampGate::Written out;
        // The table the operator holds (edited, maybe, while the ramp waited) comes back after
        // the frame.
        const Codes operatorTable = codes();
        setCodes(frame.table);
        if (const Fault unrecorded
            = m_gate.held().beginFrame(boardKey(), frame.command, frame.table)) {
            fail(unrecorded.kind, unrecorded.text);
            setCodes(operatorTable);
            out.fault = unrecorded;
            return out;
        }
        const bool assembled = m_icd->ICD_sendVolCmd(frame.command, group, subGroup);
        if (const Fault lost
            = m_gate.held().endFrame(boardKey(), frame.command, m_icd->ICD_lastTransmit().written))
            emit faultOccurred(lost);
        const bool written = assembled && afterFrame(nullptr, QStringLiteral("frame"));
        // Taken before the table goes back, which is a call of its own; a frame's own fault was
        // reported as it happened.
        if (!written) {
            out.fault = assembled
                ? m_lastFault
                : Fault { Fault::Kind::Refused, QStringLiteral("the service refused the frame") };
            out.reported = assembled;
        }
        setCodes(operatorTable);
        return out;
    };
    const int wait = m_gate.step(write, [this] { return m_queue.interrupted(); });
    if (wait < 0) {
        endRamp(done);
        return;
    }
    done.after(unsigned(wait), [this, done, group, subGroup] { rampStep(done, group, subGroup); });
}

void Session::endRamp(const WorkQueue::Done &done)
{
    const Fault ended = m_gate.ended();
    if (!ended)
        succeed();
    else if (m_gate.endReported())
        m_lastFault = ended;
    else
        fail(ended.kind, ended.text);
    emit rampEnded(ended, heldCodes());
    done(ended);
}

} // namespace kr508
