// The gate in front of one board's voltage frames, as its owner drives them: the channel map in
// force, what the board holds (heldcodes.h), the one-frame check, and a ramp's frames in turn.
// The owner writes each frame and waits each planned step between them; the gate says which
// frame comes next, when, and how the ramp ended. One ramp at a time.
#ifndef KR508_RAMPGATE_H
#define KR508_RAMPGATE_H

#include "fault.h"
#include "gate.h"
#include "heldcodes.h"

#include <QObject>
#include <QString>
#include <functional>

namespace kr508 {

class RampGate : public QObject
{
    Q_OBJECT

public:
    // One frame of a ramp as the owner wrote it: None when written and recorded; reported when
    // the fault was reported already as it happened.
    struct Written
    {
        Fault fault;
        bool reported = false;
    };
    using Writer = std::function<Written(const PlannedFrame &frame)>;

    explicit RampGate(QObject *parent = nullptr);

    // The one without limits until set.
    void setChannelMap(const ChannelMap &map) { m_map = map; }
    const ChannelMap &channelMap() const { return m_map; }
    HeldCodes &held() { return m_held; }
    const HeldCodes &held() const { return m_held; }

    // The frames from what board key holds to table; refused (ok false) with the reason.
    GatePlan plan(const QString &key, const Codes &table, uint8_t command);
    // Whether the command goes now as one frame: not while a ramp runs, nor when the plan is
    // refused or, on an open board, takes more than one frame. False with the reason in *why.
    bool passes(const QString &key, const Codes &table, uint8_t command, bool open, QString *why);

    // A ramp to table, planned from what board key holds at its start. False when refused:
    // ended() says why, and nothing was written.
    bool begin(const QString &key, const Codes &table, uint8_t command);
    // Writes the next frame through write, unless interrupted (asked before every frame but the
    // first) stops the ramp first. Returns the wait in ms before the frame after it, or -1 when
    // the ramp has ended (ended()).
    int step(const Writer &write, const std::function<bool()> &interrupted);
    // Ends the ramp after its frame in flight; false when it had ended already.
    bool stop();
    bool active() const { return m_active; }
    // How the last ramp ended: None when it reached its target; else where it stopped and
    // where each channel stands. endReported(): the fault was reported as it happened.
    const Fault &ended() const { return m_end; }
    bool endReported() const { return m_endReported; }

signals:
    void notice(const QString &text);
    void started(int frames, qint64 totalMs);
    void progress(int frame, int frames, const kr508::Codes &held);

private:
    // fault's text may hold %1 and %2: the frames written and the frames planned.
    void finish(const Fault &fault, bool reported);
    void sayNotice();

    ChannelMap m_map;
    HeldCodes m_held;
    GatePlan m_plan;
    std::size_t m_written = 0;
    bool m_active = false;
    bool m_over = true;
    Fault m_end;
    bool m_endReported = false;
};

} // namespace kr508

#endif
