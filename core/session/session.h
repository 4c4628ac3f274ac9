// The one place that owns a board: every front end (the window, kr508ctl, the Python module, the
// instrument server) opens, sends, configures, reads and closes through a Session, and learns of
// every outcome from it, as values and as signals. It sits on the command service and the UART
// driver; it never knows which front end calls it. GUI thread (the thread it lives in) only.
#ifndef KR508_SESSION_H
#define KR508_SESSION_H

#include "fault.h"
#include "icd_codec.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>

class APP_Icd;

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

using Codes = std::array<int, 256>; // channel 1 first, row by row

// One register read: the bytes that came back, their fields, when, and why it failed if it did.
struct RegisterReading
{
    int dac = 0;
    QByteArray reply;
    ParsedData fields;
    QDateTime time; // to the millisecond, when the reply was read
    Fault fault; // kind None when the reply decoded
};

class Session : public QObject
{
    Q_OBJECT

public:
    // service: the command service to drive (the window's own); null makes one the session owns.
    explicit Session(APP_Icd *service = nullptr, QObject *parent = nullptr);
    ~Session() override; // closes the UART if still open

    // Lists the devices, opens the endpoint, starts a recording file, sets the line. On failure
    // nothing stays open and lastFault() says why.
    bool open(const Endpoint &where, const LineParams &line);
    void close();
    bool isOpen() const;
    // The recording file this opening writes, absolute; empty before the first open.
    QString recordFile() const;
    // The open bridge's device path or the port's location: what identifies the board.
    QString identity() const;

    // The table the next voltage frame carries (the service's), and one cell of it.
    void setCodes(const Codes &codes);
    bool setCode(int row, int column, int code); // 0-based, as the service's table
    Codes codes() const;
    // What the board holds: the codes of the last voltage frame written successfully.
    Codes heldCodes() const;

    // A voltage command (frame type 1..3 and the two selectors) of the current table. True when
    // the frame was written and recorded; *counter (may be null) is its counter.
    bool sendVoltage(uint8_t command, uint8_t group, uint8_t subGroup, int *counter = nullptr);
    bool configureRegisters(const icd::RegConfig &config, int *counter = nullptr);
    // The request, the board's wait, the one read, the decode.
    RegisterReading readRegisters(int dac);

    // The last outcome of any call above: kind None after a success.
    const Fault &lastFault() const { return m_lastFault; }

signals:
    void frameWritten(int counter, int type, const QByteArray &frame);
    void frameLost(
        int counter, int type, const kr508::Fault &fault); // not written, or not recorded
    void replyReceived(const kr508::RegisterReading &reading);
    void deviceLost(const kr508::Fault &fault);
    void faultOccurred(const kr508::Fault &fault); // every fault, whichever call had it
    void recordFileChanged(const QString &path);

private:
    APP_Icd *m_icd = nullptr;
    Fault m_lastFault;
};

} // namespace kr508

#endif
