// The one place that owns a board: every front end (the window, kr508ctl, the Python module, the
// instrument server) opens, sends, configures, reads and closes through a Session, and learns of
// every outcome from it, as values and as signals. It sits on the command service and the UART
// driver; it never knows which front end calls it. GUI thread (the thread it lives in) only.
//
// Work that must not interleave with other work (a ramp, a poller's sample, an instrument's
// "*OPC?") goes on the session's one queue (queue(), workqueue.h), which the gate's ramps use too.
//
// The plain calls (sendVoltage, configureRegisters, readRegisters) stay usable directly for a
// front end that just wants one frame now; they do not wait for the queue.
#ifndef KR508_SESSION_H
#define KR508_SESSION_H

#include "boardlock.h"
#include "boardspi.h"
#include "devices.h"
#include "fault.h"
#include "gate.h"
#include "icd_codec.h"
#include "rampgate.h"
#include "workqueue.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class APP_Icd;
class DRV_Uart;

namespace kr508 {

// The serial line as the device panel sets it; defaults are the panel's.
struct LineParams
{
    unsigned long baudRate = 115200;
    unsigned char stopBits = 0; // list position: 1, 1.5, 2
    unsigned char parity = 0; // list position: none, odd, even, mark, space
    unsigned char dataBits = 8;
    unsigned char byteTimeout = 0;
};

// Where the board is: a position in the device list (a CH347 bridge), or a system serial port
// by its location ("/dev/ttyUSB0", "COM3") when port is not empty.
struct Endpoint
{
    int bridge = 0;
    QString port;
};

using Codes = std::array<int, 256>; // channel 1 first, row by row (as in channelmap.h)

// One register read: the bytes that came back, their fields, when, and why it failed if it did.
struct RegisterReading
{
    int dac = 0;
    QByteArray reply;
    ParsedData fields;
    QDateTime time; // to the millisecond, when the reply was read
    Fault fault; // kind None when the reply decoded; else the first step that failed
    Fault request; // the request frame's own outcome
    Fault read; // the read's own outcome: ReadFailed when the driver's read failed
};

class Session : public QObject
{
    Q_OBJECT

public:
    // service: the command service to drive (the window's own); null makes one the session owns.
    explicit Session(APP_Icd *service = nullptr, QObject *parent = nullptr);
    // Closes the UART if still open, when the session made the service; a service given to it
    // may go first (a sibling child of the window) and is left as it is.
    ~Session() override;

    // Without a recording file, open() fails and closes again (true, the default: a frame that
    // is not recorded is lost to the decoder); false keeps the device open and reports the
    // RecordFailed fault through faultOccurred, as the window does.
    void setRecordRequired(bool required) { m_recordRequired = required; }
    bool recordRequired() const { return m_recordRequired; }

    // Lists the devices (a bridge endpoint), opens the endpoint, starts a recording file, sets
    // the line. On failure nothing stays open and lastFault() says why.
    bool open(const Endpoint &where, const LineParams &line);
    // Closes the UART (the driver's result: always true) and lets the recording file go.
    bool close();
    bool isOpen() const;

    // The steps of open() one by one, for a front end whose buttons are those steps (the
    // window's refresh, open and line buttons). listDevices() rebuilds the list and returns its
    // names (NoDevice when empty); openListed() opens a position of that list without listing
    // again; startRecording() starts a new recording file; setLine() sets the line of the open
    // device.
    QStringList listDevices();
    bool openListed(int position);
    bool openPort(const QString &location);
    bool startRecording();
    bool setLine(const LineParams &line);
    // Whether that position of the last list is a system serial port (not a bridge).
    bool listedIsPort(int position) const;

    // The recording file this session's service writes to, absolute: the one it created (or,
    // when a later creation failed, the one it still writes to); empty before the first.
    QString recordFile() const;
    // The open bridge's device index or the port's location, as a person knows it; boardKey()
    // is what the board is.
    QString identity() const;

    // The table the next voltage frame carries (the service's), and one cell of it. A table
    // with a code outside 0..1023 is refused whole (Refused), the table kept as it was.
    bool setCodes(const Codes &codes);
    bool setCode(int row, int column, int code); // 0-based, as the service's table
    Codes codes() const;
    // What the board holds: the codes of the last voltage frame written successfully (all 0
    // after a type-1 frame); hasHeldCodes() is false until one was.
    Codes heldCodes() const { return m_gate.held().codes(); }
    bool hasHeldCodes() const { return m_gate.held().hasCodes(); }

    // A voltage command (frame type 1..3 and the two selectors) of the current table, as one
    // frame. True when the frame was written and recorded; *counter (may be null) is its
    // counter. A frame on a closed UART is assembled (its counter advances) but not sent:
    // NotOpen. Refused (nothing sent) when the gate refuses it, when the board would move more
    // than a channel's max step (rampVoltage takes it there), and while a ramp runs.
    bool sendVoltage(uint8_t command, uint8_t group, uint8_t subGroup, int *counter = nullptr);
    bool configureRegisters(const icd::RegConfig &config, int *counter = nullptr);
    // The request, the board's wait, the one read, the decode. Every step runs whatever the one
    // before reported (the reply read is what the board sent, if anything); reading.fault names
    // the first step that failed.
    RegisterReading readRegisters(int dac);

    // The last outcome of any call above: kind None after a success.
    const Fault &lastFault() const { return m_lastFault; }

    APP_Icd *service() const { return m_icd; }

    // The SPI side of the same bridges (boardspi.h), with its own faults.
    BoardSpi &spi() const { return *m_spi; }
    // Both sides' devices as last listed (listDevices, spi().list()), the open ones flagged.
    Devices devices() const;

    // ---- The safe-output gate (gate.h): every voltage frame passes it before it is written.
    //
    // The channel map in force (the one without limits until set) and the folder of the board
    // state files (BoardState's default until set). What the board holds is kept per board, by
    // boardKey() (heldcodes.h); a frame whose pending line cannot be recorded is refused. A board
    // without a record is taken to be at 0, which gateNotice says once.
    //
    // One owner at a time: opening takes the lock of the board's identity (boardlock.h) in the
    // state folder; a board another program holds, under whatever name, is refused (InUse:
    // "KR508: IDENTITY is in use by PROGRAM (pid N)") and nothing is sent.
    void setChannelMap(const ChannelMap &map) { m_gate.setChannelMap(map); }
    const ChannelMap &channelMap() const { return m_gate.channelMap(); }
    void setStateDirectory(const QString &directory);
    // What the board is (boardidentity.h): the bridge's device path ("sim://ch347/0") or the
    // port's device node; empty when closed.
    QString boardKey() const;
    // The frames the voltage command would take from what the board holds to the current
    // table; refused (ok false) with the reason.
    GatePlan planVoltage(uint8_t command);
    // The voltage command through the gate as one queued item: refused at once (0, Refused)
    // when a code is outside its limits; else the frames of its plan, step_ms apart, each
    // recorded and saved as the board's state. The item ends after its last frame, or after a
    // whole frame when stopped (requestStop, the interrupt check, a lost device), with a fault
    // that says where each channel stands. A single frame with nothing queued, or any command
    // on a closed UART, is sent at once as sendVoltage sends it. False with lastFault() when
    // refused or when that frame failed. Its frames ask the queue's interrupt check
    // (WorkQueue::setInterruptCheck) before each frame but the first: true stops it there, after
    // the last whole frame (kr508ctl's Ctrl-C).
    bool rampVoltage(uint8_t command, uint8_t group, uint8_t subGroup);
    bool rampActive() const { return m_gate.active(); }
    // Reads what the open board holds from its record, as the first voltage command would, so
    // heldCodes() is the board's. False with lastFault(): NotOpen, or Refused when its record
    // cannot be read.
    bool loadHeld();

    // The queue of work (workqueue.h).
    WorkQueue &queue() { return m_queue; }

signals:
    void frameWritten(int counter, int type, const QByteArray &frame);
    void frameLost(
        int counter, int type, const kr508::Fault &fault); // not written, or not recorded
    void replyReceived(const kr508::RegisterReading &reading);
    void deviceLost(const kr508::Fault &fault); // the driver found the open device gone
    void faultOccurred(const kr508::Fault &fault); // every fault, whichever call had it
    void recordFileChanged(const QString &path);
    void opened(const QString &identity);
    void closed();
    // The gate.
    void gateNotice(const QString &text);
    void rampStarted(int frames, qint64 totalMs);
    void rampProgress(int frame, int frames, const kr508::Codes &held);
    // fault: None when the ramp reached its target; held: where each channel stands.
    void rampEnded(const kr508::Fault &fault, const kr508::Codes &held);

private:
    bool fail(Fault::Kind kind, const QString &text);
    bool succeed();
    bool afterFrame(int *counter, const QString &whatIsSent);
    bool openDevice(const Endpoint &where);
    DRV_Uart *uart() const;
    // The gate's side (session_gate.cpp).
    bool lockBoard(const QString &identity);
    void rampStep(const WorkQueue::Done &done, uint8_t group, uint8_t subGroup);
    void endRamp(const WorkQueue::Done &done);

    APP_Icd *m_icd = nullptr;
    std::unique_ptr<APP_Icd> m_ownIcd;
    std::unique_ptr<BoardSpi> m_spi;
    Fault m_lastFault;
    bool m_recordRequired = true;
    int m_recordsLost = 0;

    WorkQueue m_queue;
    RampGate m_gate;
    BoardLock m_lock;
};

} // namespace kr508

Q_DECLARE_METATYPE(kr508::RegisterReading)

#endif
