#include "sessionboard.h"

#include "presetops.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>

namespace kr508::remote {

namespace {

void noCalibration(const ChannelMap &map, int channel, QString *why)
{
    *why
        = QStringLiteral("%1 has no calibration in the channel map").arg(map.channelLabel(channel));
}

} // namespace

SessionBoard::SessionBoard(Session &session)
    : m_session(session)
{
}

QString SessionBoard::identity() const
{
    // A bridge is known by its CH347 index, as kr508ctl list shows it; a port by its device
    // node, whatever name it was opened by.
    const QString id = m_session.identity();
    bool number = false;
    id.toInt(&number);
    return number ? QStringLiteral("CH347 index %1").arg(id) : m_session.boardKey();
}

Codes SessionBoard::heldCodes() const
{
    return m_session.heldCodes();
}

Fault SessionBoard::waitFor(const std::function<quint64()> &enqueue)
{
    struct State
    {
        quint64 item = 0;
        bool finished = false;
        Fault fault;
        std::vector<std::pair<quint64, Fault>> early; // items ended before their number was known
    };
    auto state = std::make_shared<State>();
    QEventLoop *loop = nullptr;
    // Connected first: an item the idle queue runs at once has ended before enqueue() returns.
    const auto conn = QObject::connect(&m_session.queue(), &WorkQueue::workFinished,
        [state, &loop](quint64 item, const Fault &fault) {
            if (state->item == 0) {
                state->early.emplace_back(item, fault);
                return;
            }
            if (item != state->item)
                return;
            state->finished = true;
            state->fault = fault;
            if (loop)
                loop->quit();
        });
    state->item = enqueue();
    if (state->item == 0) { // refused before it was queued
        QObject::disconnect(conn);
        return m_session.lastFault();
    }
    for (const auto &e : state->early) {
        if (e.first == state->item) {
            state->finished = true;
            state->fault = e.second;
        }
    }
    if (!state->finished) {
        if (QCoreApplication::instance()) {
            // A local loop, also inside the window's: the window stays usable through a ramp.
            QEventLoop local;
            loop = &local;
            local.exec();
            loop = nullptr;
        } else {
            m_session.queue().runUntilIdle();
        }
    }
    QObject::disconnect(conn);
    if (!state->finished) // the loop was ended from outside: the program is stopping
        return Fault { Fault::Kind::Stopped, QStringLiteral("stopped before its end") };
    return state->fault;
}

Fault SessionBoard::queued(const std::function<Fault()> &work)
{
    return waitFor([this, work] {
        return m_session.queue().enqueue([work](WorkQueue::Done done) { done(work()); });
    });
}

Fault SessionBoard::notOpen() const
{
    // The window's session assembles a frame on a closed UART and calls it sent; a client is
    // told the truth.
    if (m_session.isOpen())
        return {};
    return Fault { Fault::Kind::NotOpen, QStringLiteral("the UART is not open: nothing was sent") };
}

Fault SessionBoard::voltage(uint8_t command, const Codes &table)
{
    if (const Fault closed = notOpen())
        return closed;
    if (!m_session.setCodes(table))
        return m_session.lastFault();
    return throughGate([this, command] {
        if (!m_session.rampVoltage(command, icd::kSelectAll, icd::kSelectAll))
            return m_session.lastFault();
        return Fault();
    });
}

Fault SessionBoard::throughGate(const std::function<Fault()> &start)
{
    // The session's gate sends a lone frame at once, or queues the ramp it plans (when its turn
    // comes, from what the board holds then). An empty item queued behind it ends once the
    // ramp has: the last ramp to end before it is this command's.
    struct Ended
    {
        bool seen = false;
        Fault fault;
    };
    auto ended = std::make_shared<Ended>();
    const auto conn = QObject::connect(
        &m_session, &Session::rampEnded, [ended](const Fault &fault, const Codes &) {
            ended->seen = true;
            ended->fault = fault;
        });
    if (const Fault refused = start()) {
        QObject::disconnect(conn);
        return refused;
    }
    const Fault behind = waitFor(
        [this] { return m_session.queue().enqueue([](const WorkQueue::Done &done) { done(); }); });
    QObject::disconnect(conn);
    if (ended->seen)
        return ended->fault;
    return behind; // Stopped when the ramp was dropped before it ran
}

Fault SessionBoard::sendCodes(const Codes &codes)
{
    return voltage(icd::kTypeDifferentValue, codes);
}

Fault SessionBoard::sendSameValue(int code)
{
    Codes codes;
    codes.fill(code);
    return voltage(icd::kTypeSameValue, codes);
}

Fault SessionBoard::sendZero()
{
    // The zero-parameters frame carries the table as it stands, as the window sends it.
    return voltage(icd::kTypeZeroParams, m_session.codes());
}

Fault SessionBoard::configureRegisters(const icd::RegConfig &config)
{
    if (const Fault closed = notOpen())
        return closed;
    return queued([this, config] {
        m_session.configureRegisters(config);
        return m_session.lastFault();
    });
}

Reading SessionBoard::readRegisters(int dac)
{
    if (const Fault closed = notOpen()) {
        Reading r;
        r.fault = closed;
        return r;
    }
    auto reading = std::make_shared<Reading>();
    const Fault fault = queued([this, dac, reading] {
        const RegisterReading r = m_session.readRegisters(dac);
        reading->reply = r.reply;
        reading->fields = r.fields;
        return r.fault;
    });
    reading->fault = fault;
    return *reading;
}

void SessionBoard::stopRamp()
{
    // Whoever started it (a client, the window): a poller's read or a register command is no
    // ramp and runs on.
    if (m_session.rampActive())
        m_session.queue().requestStop();
}

Fault SessionBoard::savePreset(const QString &name)
{
    if (const Fault closed = notOpen())
        return closed;
    // Behind whatever runs, so what is saved is where the last command left the board.
    return queued([this, name] {
        Preset preset;
        if (const Fault f = presetFromBoard(m_session, name, QString(), &preset))
            return f;
        QString why;
        if (!m_presets.save(name, preset, true, &why))
            return Fault { Fault::Kind::RecordFailed, why };
        return Fault();
    });
}

Fault SessionBoard::recallPreset(const QString &name)
{
    if (const Fault closed = notOpen())
        return closed;
    const PresetRead read = m_presets.load(name);
    if (!read.ok)
        return Fault { Fault::Kind::Refused, read.error };
    const Preset preset = read.preset;
    return throughGate([this, preset] { return applyPreset(m_session, preset); });
}

QStringList SessionBoard::presetNames() const
{
    QStringList names;
    for (const PresetStore::Entry &e : m_presets.list()) {
        if (e.ok)
            names << e.name;
    }
    return names;
}

Fault SessionBoard::diffPreset(const QString &name, PresetDifference *out)
{
    if (const Fault closed = notOpen())
        return closed;
    const PresetRead read = m_presets.load(name);
    if (!read.ok)
        return Fault { Fault::Kind::Refused, read.error };
    return queued([this, read, out] {
        PresetDiff diff;
        if (const Fault f = diffWithBoard(m_session, read.preset, &diff))
            return f;
        if (!diff.refused.isEmpty())
            return Fault { Fault::Kind::Refused, diff.refusal };
        out->channels = int(diff.changes.size());
        out->largestStep = diff.largestStep;
        out->frames = diff.frames();
        out->ms = diff.plan.totalMs;
        return Fault();
    });
}

Board::Volts SessionBoard::codeForVolts(int channel, double volts, int *code, QString *why) const
{
    const ChannelMap &map = m_session.channelMap();
    if (!map.channel(channel).hasVolts()) {
        noCalibration(map, channel, why);
        return Volts::NoCalibration;
    }
    return map.codeForVolts(channel, volts, code, why) ? Volts::Ok : Volts::OutOfRange;
}

Board::Volts SessionBoard::voltsForCode(int channel, int code, double *volts, QString *why) const
{
    const ChannelMap &map = m_session.channelMap();
    if (!map.channel(channel).hasVolts()) {
        noCalibration(map, channel, why);
        return Volts::NoCalibration;
    }
    *volts = map.volts(channel, code);
    return Volts::Ok;
}

} // namespace kr508::remote
