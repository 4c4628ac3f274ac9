// The session's side of the safe-output gate: what each board holds (kept in its state file),
// the gate in front of every voltage frame, and ramps as items of the queue.
#include "app_icd.h"
#include "drv_uart.h"
#include "platform_clock.h"
#include "session.h"

#include <QTimer>

namespace kr508 {

struct Session::Ramp
{
    uint8_t command = 0;
    uint8_t group = 0;
    uint8_t subGroup = 0;
    Codes table {}; // the table when the command was given: what the ramp is planned to
    GatePlan plan;
    std::size_t written = 0;
    bool ended = false;
};

void Session::setStateDirectory(const QString &directory)
{
    m_state = BoardState(directory);
    m_heldKey.clear(); // read again from the new folder
}

QString Session::boardKey() const
{
    return isOpen() ? m_lock.identity() : QString();
}

// What the board holds comes from its record the first time the session meets it.
bool Session::syncHeld()
{
    const QString key = boardKey();
    if (key.isEmpty() || key == m_heldKey)
        return m_stateError.isEmpty();
    flushHeld(); // the board before it
    m_heldKey = key;
    m_lastSaveMs = -1;
    m_stateError.clear();
    m_notice.clear();
    m_unsure = false;
    const BoardState::Loaded loaded = m_state.load(key);
    if (!loaded.ok) {
        m_stateError = loaded.unknownText();
        return false;
    }
    // hasHeldCodes() stays about this session's own frames.
    m_held = loaded.record.codes;
    m_savedHeld = loaded.record.codes;
    m_savedKnown = loaded.known && !loaded.pending;
    QStringList notes;
    if (!loaded.note.isEmpty())
        notes << loaded.note;
    if (!loaded.known)
        notes << loaded.powerOnText(m_state.directory());
    if (loaded.pending) {
        m_unsure = true;
        m_unsureCodes = loaded.pendingCodes;
        notes << QStringLiteral("the program that last drove %1 ended while a frame was being "
                                "written: the board holds %2, or %3; the next command sends "
                                "that frame again first where it must")
                     .arg(key, describeCodes(m_held), describeCodes(m_unsureCodes));
    }
    m_notice = notes.join(QStringLiteral("; "));
    return true;
}

bool Session::loadHeld()
{
    if (!isOpen())
        return fail(Fault::Kind::NotOpen, QStringLiteral("the UART is not open"));
    if (!syncHeld())
        return fail(Fault::Kind::Refused, m_stateError);
    return succeed();
}

GatePlan Session::planTo(const Codes &table, uint8_t command)
{
    if (m_unsure)
        return planFromEither(m_held, m_unsureCodes, table, command, m_map);
    return kr508::planVoltage(m_held, table, command, m_map);
}

bool Session::recordPending(uint8_t command)
{
    const QString key = boardKey();
    // Nothing leaves a closed UART; other types set no output.
    if (key.isEmpty() || command < kCommandZero || command > kCommandDifferent)
        return true;
    QString why;
    if (m_state.beginFrame(key, appliedBy(command, codes()), &why))
        return true;
    return fail(Fault::Kind::Refused,
        QStringLiteral("the frame was not sent: what it sets cannot be recorded first, so a "
                       "crash would leave what the board holds unknown: %1")
            .arg(why));
}

void Session::recordSent(uint8_t command)
{
    const QString key = boardKey();
    if (key.isEmpty() || command < kCommandZero || command > kCommandDifferent)
        return;
    // A frame cut short on the line is not applied: the board takes a frame only whole, its
    // checks at its end. Only a crash leaves it unknown.
    const APP_Icd::Transmit &t = m_icd->ICD_lastTransmit();
    if (t.written)
        m_unsure = false;
    QString why;
    if (!m_state.endFrame(key, t.written, &why))
        emit faultOccurred({ Fault::Kind::RecordLost, why });
}

// A frame's record is written at once, unless the last was written less than this long ago:
// then it waits that long for the frames behind it (a sweep, a script), and close() writes it in
// any case. Each write replaces the file, which costs a file system a millisecond or more.
constexpr qint64 kStateSaveMs = 20;

Fault Session::saveHeld()
{
    const QString key = boardKey();
    if (key.isEmpty())
        return Fault();
    if (key != m_heldKey) {
        m_savedKnown = false;
        m_lastSaveMs = -1;
    }
    m_heldKey = key;
    m_stateError.clear();
    // The record keeps when the board came to hold its codes.
    if (m_savedKnown && m_savedHeld == m_held) {
        m_saveDeferred = false;
        return Fault();
    }
    if (!m_saveClock.isValid())
        m_saveClock.start();
    const qint64 now = m_saveClock.elapsed();
    if (m_lastSaveMs >= 0 && now - m_lastSaveMs < kStateSaveMs) {
        if (!m_saveDeferred) {
            m_saveDeferred = true;
            QTimer::singleShot(int(kStateSaveMs), this, [this] {
                const Fault lost = flushHeld();
                if (lost)
                    emit faultOccurred(lost);
            });
        }
        return Fault();
    }
    return writeHeld(key);
}

Fault Session::flushHeld()
{
    if (!m_saveDeferred || m_heldKey.isEmpty())
        return Fault();
    return writeHeld(m_heldKey);
}

Fault Session::writeHeld(const QString &key)
{
    m_saveDeferred = false;
    BoardRecord record;
    record.identity = key;
    record.codes = m_held;
    record.time = platform::now();
    QString error;
    if (m_saveClock.isValid())
        m_lastSaveMs = m_saveClock.elapsed();
    if (m_state.save(record, &error)) {
        m_savedHeld = m_held;
        m_savedKnown = true;
        return Fault();
    }
    return { Fault::Kind::RecordLost,
        QStringLiteral("the frame was sent but what the board holds could not be saved: %1")
            .arg(error) };
}

GatePlan Session::planVoltage(uint8_t command)
{
    GatePlan plan;
    if (!syncHeld()) {
        plan.refusal = m_stateError;
        return plan;
    }
    return planTo(codes(), command);
}

// The one-frame path: the gate must let the command through as a single frame.
bool Session::passGate(uint8_t command)
{
    if (m_rampActive) {
        return fail(Fault::Kind::Refused,
            QStringLiteral("a ramp is running: the command waits for it in the queue or is sent "
                           "when it has ended"));
    }
    // The service refuses the others itself, with its own words.
    if (command > kCommandDifferent)
        return true;
    const GatePlan plan = planVoltage(command);
    if (!plan.ok)
        return fail(Fault::Kind::Refused, plan.refusal);
    // A closed UART moves nothing: the frame is only assembled, as ever.
    if (isOpen() && plan.frames.size() > 1) {
        return fail(Fault::Kind::Refused,
            QStringLiteral("the board would move more than a channel's max step: the command "
                           "takes a ramp of %1 frames")
                .arg(plan.frames.size()));
    }
    if (!m_notice.isEmpty()) {
        emit gateNotice(m_notice);
        m_notice.clear();
    }
    return true;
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
    if (!isBusy() && (!isOpen() || !now.ok || now.frames.size() == 1))
        return sendVoltage(command, group, subGroup);
    if (group > icd::kSelectAll || subGroup > icd::kSelectAll) {
        return fail(Fault::Kind::Refused,
            QStringLiteral("the service refused command %1 with selectors %2, %3")
                .arg(command)
                .arg(group)
                .arg(subGroup));
    }
    auto ramp = std::make_shared<Ramp>();
    ramp->command = command;
    ramp->group = group;
    ramp->subGroup = subGroup;
    ramp->table = codes();
    succeed();
    enqueue(
        [this, ramp](Done done) {
            // To the table of the moment the command was given, from what the board holds now.
            if (syncHeld()) {
                ramp->plan = planTo(ramp->table, ramp->command);
            } else {
                ramp->plan = GatePlan();
                ramp->plan.refusal = m_stateError;
            }
            if (!ramp->plan.ok) {
                ramp->ended = true;
                const Fault refused { Fault::Kind::Refused, ramp->plan.refusal };
                fail(refused.kind, refused.text);
                emit rampEnded(refused, m_held);
                done(refused);
                return;
            }
            if (!m_notice.isEmpty()) {
                emit gateNotice(m_notice);
                m_notice.clear();
            }
            if (!ramp->plan.entering.isEmpty())
                emit gateNotice(describeEntering(ramp->plan, m_held, m_map));
            m_rampActive = true;
            emit rampStarted(int(ramp->plan.frames.size()), ramp->plan.totalMs);
            rampStep(ramp, done, 0);
        },
        [this, ramp](Done done) {
            endRamp(ramp, done,
                { Fault::Kind::Stopped, QStringLiteral("stopped after frame %1 of %2") });
        });
    return true;
}

void Session::rampStep(const std::shared_ptr<Ramp> &ramp, const Done &done, std::size_t index)
{
    if (ramp->ended)
        return;
    if (index > 0 && m_interrupted && m_interrupted()) {
        endRamp(
            ramp, done, { Fault::Kind::Stopped, QStringLiteral("stopped after frame %1 of %2") });
        return;
    }
    const PlannedFrame &frame = ramp->plan.frames[index];
    // The table the operator holds (edited, maybe, while the ramp waited) comes back after
    // the frame.
    const Codes operatorTable = codes();
    setCodes(frame.table);
    if (!recordPending(frame.command)) {
        const Fault why = m_lastFault;
        setCodes(operatorTable);
        endRamp(ramp, done,
            { why.kind, why.text + QStringLiteral("; the ramp ended after frame %1 of %2") });
        return;
    }
    const bool assembled = m_icd->ICD_sendVolCmd(frame.command, ramp->group, ramp->subGroup);
    recordSent(frame.command);
    const bool written = assembled && afterFrame(nullptr, QStringLiteral("frame"));
    // Taken before the table goes back, which is a call of its own.
    const Fault why = written ? Fault()
        : assembled
        ? m_lastFault
        : Fault { Fault::Kind::Refused, QStringLiteral("the service refused the frame") };
    setCodes(operatorTable);
    if (!written) {
        // The frame's own fault was reported as it happened; the ramp's end adds where it
        // stopped.
        endRamp(ramp, done,
            { why.kind, why.text + QStringLiteral("; the ramp ended after frame %1 of %2") },
            assembled);
        return;
    }
    ramp->written = index + 1;
    const std::size_t frames = ramp->plan.frames.size();
    emit rampProgress(int(index + 1), int(frames), m_held);
    if (index + 1 == frames) {
        endRamp(ramp, done, Fault());
        return;
    }
    done.after(unsigned(ramp->plan.frames[index + 1].delayMs),
        [this, ramp, done, index] { rampStep(ramp, done, index + 1); });
}

// fault's text may hold %1 and %2: the frames written and the frames planned.
void Session::endRamp(
    const std::shared_ptr<Ramp> &ramp, const Done &done, const Fault &fault, bool reported)
{
    if (ramp->ended)
        return;
    ramp->ended = true;
    m_rampActive = false;
    Fault ended = fault;
    if (const Fault unsaved = flushHeld())
        ended = unsaved;
    if (ended) {
        if (ended.text.contains(QLatin1String("%1")))
            ended.text = ended.text.arg(ramp->written).arg(ramp->plan.frames.size());
        ended.text += QStringLiteral("; the board holds %1").arg(describeCodes(m_held));
        if (reported)
            m_lastFault = ended;
        else
            fail(ended.kind, ended.text);
    } else {
        succeed();
    }
    emit rampEnded(ended, m_held);
    done(ended);
}

} // namespace kr508
