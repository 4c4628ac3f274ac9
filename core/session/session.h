// The one place that owns a board: every front end (the window, kr508ctl, the Python module, the
// instrument server) opens, sends, configures, reads and closes through a Session, and learns of
// every outcome from it, as values and as signals. It sits on the command service and the UART
// driver; it never knows which front end calls it. GUI thread (the thread it lives in) only.
//
// The queue of work
// -----------------
// Work that must not interleave with other work (a ramp of many frames, one sample of a poller,
// an instrument's "*OPC?") goes on the session's one queue: enqueue() appends an item, items run
// one at a time in the order they arrived, and an item ends when it calls its Done handle. An
// item may span event-loop turns: it schedules its next step with Done::after() (a timer of the
// queue, so the window is never blocked) and calls done() after its last step. Nothing of the
// next item runs before that, so a poller's read never lands between two frames of a ramp, and
// an item enqueued behind a ramp runs once the ramp has ended.
//
//   session.enqueue([&session](kr508::Session::Done done) {
//       session.sendVoltage(2, 0xAA, 0xAA);
//       done.after(50, [&session, done] { session.sendVoltage(2, 0xAA, 0xAA); done(); });
//   });
//
// requestStop() ends the current item between two of its steps, so after a whole frame: the
// item's pending after() steps are dropped and, unless it gave its own stop handler (which must
// call done() itself, now or soon), the item is ended with a Stopped fault. Items still waiting
// are kept; clearPending() drops them. Within one step, Done::stopRequested() tells a long
// synchronous item to finish early.
//
// isBusy() is true from enqueue() until the last item has ended; idle() is emitted then.
// runUntilIdle() blocks a synchronous caller (kr508ctl, Python) until then: with a Qt event
// dispatcher it runs a local event loop (also inside a running one); without one, or after
// setTimersSleep(true), it runs the after() steps itself in due order, waiting through
// platform::waitMs, which tests replace so they never spend the wall clock. platform::wake()
// (kr508ctl's Ctrl-C handler) ends such a wait at once; the interrupt check then stops the item.
//
// The plain calls (sendVoltage, configureRegisters, readRegisters) stay usable directly for a
// front end that just wants one frame now; they do not wait for the queue.
#ifndef KR508_SESSION_H
#define KR508_SESSION_H

#include "boardlock.h"
#include "boardspi.h"
#include "boardstate.h"
#include "devices.h"
#include "fault.h"
#include "gate.h"
#include "icd_codec.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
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
    Codes heldCodes() const { return m_held; }
    bool hasHeldCodes() const { return m_haveHeld; }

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
    // boardKey(): each voltage frame is recorded as pending before it is written and as written
    // after it (boardstate.h), so a crash of the program leaves the record with the board; a
    // frame whose pending line cannot be recorded is refused. A board without a record is taken
    // to be at 0, which gateNotice says once. A record that cannot be read refuses every voltage
    // command until it is removed: nobody knows what that board holds.
    //
    // One owner at a time: opening takes the lock of the board's identity (boardlock.h) in the
    // state folder; a board another program holds, under whatever name, is refused (InUse:
    // "KR508: IDENTITY is in use by PROGRAM (pid N)") and nothing is sent.
    void setChannelMap(const ChannelMap &map) { m_map = map; }
    const ChannelMap &channelMap() const { return m_map; }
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
    // refused or when that frame failed.
    bool rampVoltage(uint8_t command, uint8_t group, uint8_t subGroup);
    bool rampActive() const { return m_rampActive; }
    // Reads what the open board holds from its record, as the first voltage command would, so
    // heldCodes() is the board's. False with lastFault(): NotOpen, or Refused when its record
    // cannot be read.
    bool loadHeld();
    // Asked before each frame of a ramp, and when runUntilIdle's wait for the next one was woken
    // (platform::wake); true stops it there, after the last whole frame (kr508ctl's Ctrl-C).
    void setInterruptCheck(std::function<bool()> check) { m_interrupted = std::move(check); }

    // ---- The queue of work (see the top of this file).
    class Done
    {
    public:
        // Ends the item (with a fault, when it failed); later calls do nothing.
        void operator()(const Fault &fault = Fault()) const;
        // Runs step after ms as part of this item, from the queue's timer; dropped if the item
        // has ended (done, stopped) meanwhile.
        void after(unsigned ms, std::function<void()> step) const;
        bool stopRequested() const;
        bool finished() const;

    private:
        friend class Session;
        struct Item;
        std::shared_ptr<Item> m_item;
    };
    using Work = std::function<void(Done)>;
    using StopHandler = std::function<void(Done)>;

    // Appends an item; it starts at once when the queue is idle (before enqueue returns), else
    // when the items before it have ended. Returns its number (from 1), as workFinished gives it.
    quint64 enqueue(Work work, StopHandler onStop = StopHandler());
    bool isBusy() const;
    int pendingCount() const; // items waiting behind the current one
    // Ends the current item after its step in flight (see above); nothing when idle.
    void requestStop();
    // Drops the items not yet started (each ends with a Stopped fault).
    void clearPending();
    // Blocks until the queue is idle; timeoutMs < 0 waits as long as it takes. False when it
    // timed out (the queue is still busy), and at once when called from inside an item's step.
    bool runUntilIdle(int timeoutMs = -1);
    // True: after() steps wait through platform::waitMs inside runUntilIdle() instead of a Qt
    // timer (also the only way without an event dispatcher).
    void setTimersSleep(bool on) { m_timersSleep = on; }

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
    // The queue.
    void workFinished(quint64 item, const kr508::Fault &fault);
    void idle();
    // The gate.
    void gateNotice(const QString &text);
    void rampStarted(int frames, qint64 totalMs);
    void rampProgress(int frame, int frames, const kr508::Codes &held);
    // fault: None when the ramp reached its target; held: where each channel stands.
    void rampEnded(const kr508::Fault &fault, const kr508::Codes &held);

private:
    struct Timed
    {
        qint64 due = 0;
        quint64 order = 0;
        std::weak_ptr<Done::Item> item;
        std::function<void()> step;
    };

    bool fail(Fault::Kind kind, const QString &text);
    bool succeed();
    bool afterFrame(int *counter, const QString &whatIsSent);
    bool openDevice(const Endpoint &where);
    DRV_Uart *uart() const;
    // The gate's side (session_gate.cpp).
    struct Ramp;
    bool lockBoard(const QString &identity);
    bool syncHeld();
    GatePlan planTo(const Codes &table, uint8_t command);
    bool passGate(uint8_t command);
    // Around the write of a voltage frame: recorded as pending before (false: it must not go),
    // then as written or not sent.
    bool recordPending(uint8_t command);
    void recordSent(uint8_t command);
    Fault saveHeld();
    // Writes the record a burst of frames left for later; nothing when none is waiting.
    Fault flushHeld();
    Fault writeHeld(const QString &key);
    void rampStep(const std::shared_ptr<Ramp> &ramp, const Done &done, std::size_t index);
    // reported: the fault was reported already (faultOccurred) as it happened.
    void endRamp(const std::shared_ptr<Ramp> &ramp, const Done &done, const Fault &fault,
        bool reported = false);

    void pump();
    void finishItem(const std::shared_ptr<Done::Item> &item, const Fault &fault);
    void schedule(const std::shared_ptr<Done::Item> &item, unsigned ms, std::function<void()> step);
    bool useSleepTimers() const;
    void runDueSteps(bool wait);

    APP_Icd *m_icd = nullptr;
    std::unique_ptr<APP_Icd> m_ownIcd;
    std::unique_ptr<BoardSpi> m_spi;
    Fault m_lastFault;
    bool m_recordRequired = true;
    Codes m_held {};
    bool m_haveHeld = false;
    int m_recordsLost = 0;

    std::shared_ptr<Done::Item> m_current;
    QList<std::shared_ptr<Done::Item>> m_pending;
    quint64 m_nextItem = 1;
    bool m_pumping = false;
    bool m_timersSleep = false;
    QList<Timed> m_timed; // the sleeping timers' steps, in no order
    qint64 m_virtualMs = 0;
    quint64 m_timedOrder = 0;

    ChannelMap m_map;
    BoardState m_state;
    BoardLock m_lock;
    // A frame was being written when it was last driven: the board holds m_held or these.
    bool m_unsure = false;
    Codes m_unsureCodes {};
    QString m_heldKey; // the board m_held belongs to
    Codes m_savedHeld {}; // what its record says, so a frame that changes nothing rewrites none
    bool m_savedKnown = false;
    // Frames closer together than kr508::kStateSaveMs share one write of the record.
    qint64 m_lastSaveMs = -1;
    bool m_saveDeferred = false;
    QString m_stateError; // its record could not be read
    QString m_notice; // to say once, on the first voltage command
    bool m_rampActive = false;
    std::function<bool()> m_interrupted;
    QElapsedTimer m_saveClock;
};

} // namespace kr508

Q_DECLARE_METATYPE(kr508::RegisterReading)

#endif
