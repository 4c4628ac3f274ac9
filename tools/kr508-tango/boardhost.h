// One board on a session of its own, in a thread of its own with an event loop, for a front end
// whose calls come from threads it does not own (the Tango server's request threads). The
// session is touched on that thread only: calls are carried there and waited for, each returning
// once its work was accepted or refused (a ramp runs on after). What the session last knew is
// kept as a snapshot, so a read never waits for the board nor for that thread.
#ifndef KR508_TANGO_BOARDHOST_H
#define KR508_TANGO_BOARDHOST_H

#include "channelmap.h"
#include "fault.h"
#include "icd_codec.h"
#include "session.h"

#include <QString>
#include <QThread>
#include <QVector>
#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace kr508 {
class ReadbackPoller;
}

namespace tango508 {

inline constexpr int kDacs = 20;

struct BoardSettings
{
    QString name; // the device's, for texts that name it
    kr508::Endpoint where;
    kr508::LineParams line;
    QString mapFile; // empty: no channel map
    QVector<int> readbackDacs; // empty: no poller
    int readbackMs = 0;
    QString recordDirectory; // empty: the current directory
};

// What the session last knew, copied out whole.
struct Snapshot
{
    enum class Mode { Off, On, Moving, Alarm, Fault };
    Mode mode = Mode::Off;
    QString status;
    kr508::Codes held {}; // what the board holds, as far as it is known
    kr508::Codes target {}; // the table the last voltage command carried
    QString recordFile;
    QString boardKey;
    std::array<int, kDacs> adcOut {}; // DAC 1 first; 0 until sampled
    std::array<int, kDacs> dFb {};
    bool readbackOutside = false;
    bool hasVolts = false;
};

// What changed, for the one who pushes events.
enum class Change { State, Codes, Readback };

class BoardHost
{
public:
    // notify runs on the session's thread: it must hand the change on, never wait.
    using Notify = std::function<void(Change, const Snapshot &)>;
    BoardHost(BoardSettings settings, Notify notify);
    // Ends a ramp after its frame in flight, closes the board and ends the thread.
    ~BoardHost();
    BoardHost(const BoardHost &) = delete;
    BoardHost &operator=(const BoardHost &) = delete;

    Snapshot snapshot() const;
    const kr508::ChannelMap &channelMap() const { return m_map; }

    kr508::Fault on();
    kr508::Fault off();
    // Closes and opens again, which clears a fault.
    kr508::Fault reset();
    kr508::Fault writeCodes(const kr508::Codes &codes);
    kr508::Fault writeVolts(const std::array<double, 256> &volts);
    kr508::Fault setChannel(int channel, int code);
    kr508::Fault stop();
    kr508::Fault configureRegisters(const icd::RegConfig &config);
    kr508::RegisterReading readRegisters(int dac);

private:
    void call(const std::function<void()> &work);
    // The session's thread only, below.
    kr508::Fault openNow();
    void closeNow();
    kr508::Fault voltageNow(const kr508::Codes &codes);
    void freshSession();
    void connectSession();
    void enterFault(const kr508::Fault &fault);
    void onSample(const kr508::RegisterReading &sample);
    void publish(Change change);
    void refreshLocked();
    // One device a recording folder in this process: files of one second would be shared.
    bool claimDirectory(QString *holder);
    void releaseDirectory();

    BoardSettings m_settings;
    kr508::ChannelMap m_map;
    QString m_mapError;
    QString m_directory; // absolute, as claimed
    Notify m_notify;
    QThread m_thread;
    QObject *m_context = nullptr; // lives in m_thread
    std::unique_ptr<kr508::Session> m_session;
    kr508::ReadbackPoller *m_poller = nullptr;

    mutable std::mutex m_mutex;
    Snapshot m_snap;
    kr508::Fault m_fault; // FAULT until reset, with this reason
    QString m_alarm; // the readback outside its limits, if one is
    QString m_progress; // a ramp's progress
};

} // namespace tango508

#endif
