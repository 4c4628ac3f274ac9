#include "sessionboard.h"

#include "gate.h"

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
    // A bridge is known by its CH347 index, as kr508ctl list shows it; a port by its location.
    const QString id = m_session.identity();
    bool number = false;
    id.toInt(&number);
    return number ? QStringLiteral("CH347 index %1").arg(id) : id;
}

Codes SessionBoard::heldCodes() const
{
    return m_session.heldCodes();
}

Fault SessionBoard::queued(const std::function<void(const Session::Done &, const Finish &)> &work)
{
    struct State
    {
        bool finished = false;
        Fault fault;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    bool waiting = false;
    // A voltage item with no ramp and the reads finish before enqueue() returns, when the queue
    // is idle; otherwise the item's end is awaited below.
    const quint64 item = m_session.enqueue([state, work](Session::Done done) {
        work(done, [state, done](const Fault &fault) {
            state->finished = true;
            state->fault = fault;
            done(fault);
        });
    });
    // An item that ends without finishing was stopped (the program is ending).
    const auto mine = QObject::connect(&m_session, &Session::workFinished,
        [&loop, &waiting, state, item](quint64 finished, const Fault &fault) {
            if (finished != item)
                return;
            if (!state->finished) {
                state->finished = true;
                state->fault = fault.ok()
                    ? Fault { Fault::Kind::Stopped, QStringLiteral("stopped") }
                    : fault;
            }
            if (waiting)
                loop.quit();
        });
    if (!state->finished) {
        if (QCoreApplication::instance()) {
            // A local loop, also inside the window's: the window stays usable through a ramp.
            waiting = true;
            loop.exec();
            waiting = false;
        } else {
            m_session.runUntilIdle();
        }
    }
    QObject::disconnect(mine);
    if (!state->finished)
        return Fault { Fault::Kind::Stopped, QStringLiteral("stopped before its end") };
    return state->fault;
}

Fault SessionBoard::voltage(uint8_t command, const Codes &table)
{
    return queued([this, command, table](const Session::Done &done, const Finish &finish) {
        // Planned when the item runs: what the board holds then is where the ramp starts.
        const GatePlan plan = planVoltage(m_session.heldCodes(), table, command, m_map);
        if (!plan.ok) {
            finish(Fault { Fault::Kind::Refused, plan.refusal });
            return;
        }
        auto frames = std::make_shared<const std::vector<PlannedFrame>>(plan.frames);
        auto step = std::make_shared<std::function<void(std::size_t)>>();
        // The step reaches itself weakly; the queue's timer holds the next one until it runs.
        const std::weak_ptr<std::function<void(std::size_t)>> self = step;
        *step = [this, frames, done, finish, self](std::size_t i) {
            const PlannedFrame &f = (*frames)[i];
            m_session.setCodes(f.table);
            if (!m_session.sendVoltage(f.command, icd::kSelectAll, icd::kSelectAll)) {
                finish(m_session.lastFault());
                return;
            }
            if (i + 1 == frames->size()) {
                finish(Fault());
                return;
            }
            const auto next = self.lock();
            done.after(
                static_cast<unsigned>((*frames)[i + 1].delayMs), [next, i] { (*next)(i + 1); });
        };
        (*step)(0);
    });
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
    return queued([this, config](const Session::Done &, const Finish &finish) {
        m_session.configureRegisters(config);
        finish(m_session.lastFault());
    });
}

Reading SessionBoard::readRegisters(int dac)
{
    auto reading = std::make_shared<Reading>();
    const Fault fault = queued([this, dac, reading](const Session::Done &, const Finish &finish) {
        const RegisterReading r = m_session.readRegisters(dac);
        reading->reply = r.reply;
        reading->fields = r.fields;
        finish(r.fault);
    });
    reading->fault = fault;
    return *reading;
}

Board::Volts SessionBoard::codeForVolts(int channel, double volts, int *code, QString *why) const
{
    if (!m_map.channel(channel).hasVolts()) {
        noCalibration(m_map, channel, why);
        return Volts::NoCalibration;
    }
    return m_map.codeForVolts(channel, volts, code, why) ? Volts::Ok : Volts::OutOfRange;
}

Board::Volts SessionBoard::voltsForCode(int channel, int code, double *volts, QString *why) const
{
    if (!m_map.channel(channel).hasVolts()) {
        noCalibration(m_map, channel, why);
        return Volts::NoCalibration;
    }
    *volts = m_map.volts(channel, code);
    return Volts::Ok;
}

} // namespace kr508::remote
