#include "heldcodes.h"

#include "platform_clock.h"

#include <QStringList>
#include <QTimer>

namespace kr508 {

namespace {

// A frame's record is written at once, unless the last was written less than this long ago:
// then it waits that long for the frames behind it (a sweep, a script), and release() writes it
// in any case. Each write replaces the file, which costs a file system a millisecond or more.
constexpr qint64 kStateSaveMs = 20;

bool setsOutputs(uint8_t command)
{
    return command >= kCommandZero && command <= kCommandDifferent;
}

} // namespace

HeldCodes::HeldCodes(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<kr508::Fault>();
}

void HeldCodes::setDirectory(const QString &directory)
{
    m_state = BoardState(directory);
    m_key.clear();
}

bool HeldCodes::meet(const QString &key)
{
    if (key.isEmpty() || key == m_key)
        return m_stateError.isEmpty();
    flush(); // the board before it
    m_key = key;
    m_lastSaveMs = -1;
    m_stateError.clear();
    m_notice.clear();
    m_unsure = false;
    const BoardState::Loaded loaded = m_state.load(key);
    if (!loaded.ok) {
        m_stateError = loaded.unknownText();
        return false;
    }
    m_held = loaded.record.codes;
    m_saved = loaded.record.codes;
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

QString HeldCodes::takeNotice()
{
    QString notice;
    notice.swap(m_notice);
    return notice;
}

GatePlan HeldCodes::planTo(const Codes &table, uint8_t command, const ChannelMap &map) const
{
    if (m_unsure)
        return planFromEither(m_held, m_unsureCodes, table, command, map);
    return planVoltage(m_held, table, command, map);
}

Fault HeldCodes::beginFrame(const QString &key, uint8_t command, const Codes &table)
{
    // Nothing leaves a closed UART; other types set no output.
    if (key.isEmpty() || !setsOutputs(command))
        return Fault();
    QString why;
    if (m_state.beginFrame(key, appliedBy(command, table), &why))
        return Fault();
    return { Fault::Kind::Refused,
        QStringLiteral("the frame was not sent: what it sets cannot be recorded first, so a "
                       "crash would leave what the board holds unknown: %1")
            .arg(why) };
}

Fault HeldCodes::endFrame(const QString &key, uint8_t command, bool written)
{
    if (key.isEmpty() || !setsOutputs(command))
        return Fault();
    // A frame cut short on the line is not applied: the board takes a frame only whole, its
    // checks at its end. Only a crash leaves it unknown.
    if (written)
        m_unsure = false;
    QString why;
    if (!m_state.endFrame(key, written, &why))
        return { Fault::Kind::RecordLost, why };
    return Fault();
}

void HeldCodes::setWritten(int type, const Codes &table)
{
    // Every voltage frame carries the whole table; the board answers type 1 with all 0.
    if (type == kCommandZero) {
        m_held.fill(0);
        m_haveWritten = true;
    } else if (type == kCommandSame || type == kCommandDifferent) {
        m_held = table;
        m_haveWritten = true;
    }
}

Fault HeldCodes::save(const QString &key)
{
    if (key.isEmpty())
        return Fault();
    if (key != m_key) {
        m_savedKnown = false;
        m_lastSaveMs = -1;
    }
    m_key = key;
    m_stateError.clear();
    // The record keeps when the board came to hold its codes.
    if (m_savedKnown && m_saved == m_held) {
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
                const Fault lost = flush();
                if (lost)
                    emit saveFailed(lost);
            });
        }
        return Fault();
    }
    return write(key);
}

Fault HeldCodes::flush()
{
    if (!m_saveDeferred || m_key.isEmpty())
        return Fault();
    return write(m_key);
}

void HeldCodes::release()
{
    flush();
    m_key.clear();
}

Fault HeldCodes::write(const QString &key)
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
        m_saved = m_held;
        m_savedKnown = true;
        return Fault();
    }
    return { Fault::Kind::RecordLost,
        QStringLiteral("the frame was sent but what the board holds could not be saved: %1")
            .arg(error) };
}

} // namespace kr508
