// Readback of the on-chip ADC over time: a poller that samples the registers of a few DACs at an
// interval through the session's one queue of work, so a sample never lands inside a frame or a
// ramp, and the one form every front end writes a sample in (CSV line, JSON object).
//
// Each sample is one register read (the request, the board's wait, the one read), decoded and
// stamped to the millisecond when the reply was read. A read that fails is a sample too, with
// its fault, never a silent gap. Every sample also goes into the journal beside the recording
// file as a "sample" event. GUI thread (the session's) only.
#ifndef KR508_READBACK_H
#define KR508_READBACK_H

#include "session.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>
#include <csignal>

namespace kr508 {

// ISO 8601 local time with milliseconds and the offset from UTC: "2024-01-02T03:04:05.067+01:00".
QString sampleTime(const QDateTime &time);
// "time,dac,CH_TEST,EN_TADC,...,D_FB,fault": the twelve fields by name, in the order the
// readback panel logs them; fault is empty for a good sample, else the fault kind's name.
QString sampleCsvHeader();
QString sampleCsvLine(const RegisterReading &sample);
// {"time":..,"dac":3,"fields":{"CH_TEST":5,..},"reply":"..."} and, for a failed one,
// "fault" (kind name) and "fault_text". Keys as kr508ctl decode --json names them. One line, no
// line end.
QByteArray sampleJson(const RegisterReading &sample);

class ReadbackPoller : public QObject
{
    Q_OBJECT

public:
    // A read is a request, the board's 10 ms and a read: 20 ms is the least that leaves the
    // line time for anything else.
    static constexpr int kMinIntervalMs = 20;
    static constexpr int kMaxIntervalMs = 3600 * 1000;

    explicit ReadbackPoller(Session *session, QObject *parent = nullptr);
    ~ReadbackPoller() override;

    // DACs 1..20 (each once, in the order given), interval in ms. False with *reason (may be
    // null) when refused; the plan before stays.
    bool setPlan(const QVector<int> &dacs, int intervalMs, QString *reason = nullptr);
    QVector<int> dacs() const { return m_dacs; }
    int intervalMs() const { return m_intervalMs; }

    // From the event loop (the window): a round of samples, one a DAC, every interval until
    // stop(). A round is left out (counted in skipped()) while the round before still waits in
    // the queue behind other work, so samples never pile up. False when there is no plan or
    // the session is not open.
    bool start();
    // No new round; a sample waiting in the queue is dropped, one in flight ends first.
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // Blocking (kr508ctl, Python): rounds every interval until rounds rounds were taken (0: no
    // limit), durationMs passed (0: no limit) or *interrupted (may be null) turns non-zero, then
    // ends after the sample in flight. Rounds keep to the grid of the start; a late one (a slow
    // line, a loaded machine) moves the rounds after it, so two samples of a DAC are never
    // stamped less than an interval apart. Between rounds it waits through platform::sleepMs,
    // in slices so an interrupt is seen soon. Returns the samples taken.
    int runBlocking(
        int rounds, qint64 durationMs, const volatile std::sig_atomic_t *interrupted = nullptr);

    int samplesTaken() const { return m_samples; }
    int samplesFailed() const { return m_failed; }
    int skipped() const { return m_skipped; }

signals:
    void sampleTaken(const kr508::RegisterReading &sample);
    void started();
    void stopped();

private:
    void round();
    void sampleNow(int dac);

    Session *m_session;
    QVector<int> m_dacs;
    int m_intervalMs = 0;
    QTimer m_timer;
    // Queue items of this poller not yet ended.
    QSet<quint64> m_waiting;
    bool m_stopping = false;
    int m_samples = 0;
    int m_failed = 0;
    int m_skipped = 0;
};

} // namespace kr508

#endif
