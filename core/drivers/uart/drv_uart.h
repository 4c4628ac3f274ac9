#ifndef DRV_UART_H
#define DRV_UART_H

#include "ch347.h"
#include "fault.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>

class BridgeUartPort;
class UartPort;

// The program's only path to the board's serial line: finds the CH347 bridges whose UART opens
// (and, when switched on, the system's serial ports after them), opens one, sets its line and
// moves raw bytes. Every call blocks; GUI thread only. On a bridge, setting the line, writing and
// reading return the vendor library's result unchanged.
//
// A facade: the calls and their log lines are the driver's, the bytes move through the port last
// opened (or tried), a CH347 bridge's UART (bridge_port) or a system port (system_port), behind
// one private interface (uart_port.h).
class DRV_Uart : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxDevices = CH347_MAX_DEVICES;
    static constexpr int kNameSize = 256;
    static constexpr uint32_t kTimeoutMs = 500;
    // The bridge drops bytes still in flight if its UART is closed at once.
    static constexpr unsigned kCloseSettleMs = 300;
    static constexpr uint32_t kReadBufferSize = 4096;
    // Bridges first, then system ports.
    static constexpr int kMaxListed = 2 * kMaxDevices;

    explicit DRV_Uart(QObject *parent = nullptr);
    // Does not close an open device.
    ~DRV_Uart() override;

    // Rebuilds the list: probes every index but those held open through this driver or DRV_Spi,
    // which are listed from the record their holder's enumeration stored. Returns the number of
    // devices listed.
    unsigned long Uart_enumDevice();
    // index: a position in the list just built. Opens the CH347 index stored for it.
    // 1 when opened, else 0.
    int Uart_openDevice(unsigned long index);
    // Always 1.
    int Uart_closeDevice();
    // Non-zero on success; 0 when no device is open.
    int Uart_setPara(unsigned long baudRate, unsigned char stopBits, unsigned char parity,
        unsigned char dataSize, unsigned char byteTimeout);
    // Sends to devIndex whether or not it is open. The log shows byte 14, the frame counter, or 0
    // for data shorter than 15 bytes.
    int Uart_Write(QByteArray &data);
    qint64 Uart_readRxBufcnt();
    // On success data holds the bytes received (at most 4096); on failure it is left alone.
    int Uart_Read(QByteArray &data);
    // Takes whatever the bridge holds received right now, without logging: asks how many bytes
    // wait and reads just those, so it never waits for more. data holds them (empty when none).
    // 0 when a read failed (data then holds what came before it) or no device is open.
    int Uart_takePending(QByteArray &data);

    // Whether enumerations list the system's serial ports after the bridges (off at start).
    void Uart_setSystemPorts(bool on) { devSystemPorts = on; }
    // A system serial port as the system lists it.
    struct ListedPort
    {
        QString location; // what Uart_openPort takes: "/dev/ttyUSB0", "COM3"
        QString description;
    };
    using PortLister = std::function<QVector<ListedPort>()>;
    // Replaces the system's list of ports for this driver (tests list a pseudo-terminal this
    // way); an empty lister restores it.
    void Uart_setPortLister(PortLister lister) { devPortLister = std::move(lister); }
    // Ports named by the operator (a pseudo-terminal, a link to a port), listed after the
    // system's own unless the system lists them already.
    void Uart_setExtraPorts(const QStringList &locations) { devExtraPorts = locations; }
    // How long a read on a system port waits for its first byte (500 ms unless changed): a test
    // on a busy machine gives a board process more time.
    void Uart_setFirstByteWaitMs(int ms);
    // The system ports an enumeration would list now, in its order.
    QVector<ListedPort> Uart_listPorts() const;
    // The ports the operating system offers, in its order (what an empty lister lists).
    static QVector<ListedPort> Uart_systemPorts();
    // Opens a system serial port by its location ("/dev/ttyUSB0", "COM3"), listed or not, with
    // the log lines of a listed open. 1 when opened, else 0.
    int Uart_openPort(const QString &location);
    // The system's reason why the last open of a system port failed; empty after a good open or
    // a bridge open.
    QString Uart_openError() const { return devOpenError; }
    // Why the last call failed, in the words of its log line (kind None after a success); the
    // int results above stay as they are.
    const kr508::Fault &Uart_lastError() const { return devLastError; }
    // The device last opened (or tried) is a system serial port, not a bridge.
    bool Uart_isSystemPort() const { return devOnPort; }
    // Where a position of the last list leads before it is opened: a bridge's device path or a
    // port's location; empty outside the list.
    QString Uart_listedPath(unsigned long index) const;
    // The open device's name in the log lines: its CH347 index or its port location.
    QString Uart_openName() const;
    // What identifies the open device for good: a bridge's device path, a port's location.
    QString Uart_openPath() const { return devOpenPath; }

    // Reconnecting. Whether the open device is still there (false when none is open).
    bool Uart_isPresent();
    // The open device went away: forgets it without the settling wait and logs so. The device
    // (its path, its line parameters) is kept for Uart_reopen.
    void Uart_markLost();
    bool Uart_isLost() const { return !devLostPath.isEmpty(); }
    // Reopens the lost device when one with the same device path (port location) is there and
    // sets the line parameters last set on it; sends nothing. 1 when reopened.
    int Uart_reopen();
    // Forgets a lost device: no reopen after this.
    void Uart_forgetLost() { devLostPath.clear(); }

    char devName[kMaxListed][kNameSize];
    _DEV_INFOR devInfo[kMaxDevices];
    uint32_t devCount;
    int32_t devOpened;
    uint32_t devIndex;
    // The CH347 index of each listed device, by list position.
    uint32_t devChIndex[kMaxDevices];
    // List positions below this are bridges; from it on, system ports (devPorts, in order).
    uint32_t devBridgeCount;
    QStringList devPorts;
    bool devSystemPorts;

signals:
    // A write or read failed on the open device: it may have gone away.
    void Uart_ioFailed();
    // The open device was found gone and forgotten (Uart_markLost); Uart_lastError says which.
    void Uart_deviceLost();

private:
    struct LinePara
    {
        bool set = false;
        unsigned long baudRate = 0;
        unsigned char stopBits = 0, parity = 0, dataSize = 0, byteTimeout = 0;
    };

    int openSystemPort(const QString &location);
    // The device last opened (or tried) is a system port: writes and reads go there, never to
    // a bridge, also once it is closed.
    bool onSystemPort() const { return devOnPort; }
    // The port the calls go to; the bridge's until a system port is opened.
    UartPort &port() const;
    // Lets the port open now go (closing a system port, releasing a bridge's hold).
    void dropOpenPort();

    // Appends the device at CH347 index chIndex to the list and logs its name.
    void listDevice(uint32_t chIndex, const _DEV_INFOR &info);
    void listName(const QString &name);

    void setError(kr508::Fault::Kind kind, const QString &text);
    void clearError() { devLastError = kr508::Fault(); }

    std::unique_ptr<BridgeUartPort> devBridge;
    std::unique_ptr<UartPort> devSystem;
    PortLister devPortLister;
    QStringList devExtraPorts;
    int devFirstByteWaitMs;
    kr508::Fault devLastError;
    QString devOpenError;
    LinePara devLine;
    QString devOpenPath;
    QString devLostPath;
    bool devLostOnPort = false;
    bool devOnPort = false;
};

#endif
