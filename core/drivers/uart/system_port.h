#ifndef SYSTEM_PORT_H
#define SYSTEM_PORT_H

#include "uart_port.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// One serial port of the operating system (a tty device, a COM port) through Qt's serial-port
// module: the second way to the board's UART, beside the CH347 bridges. Blocking calls, GUI
// thread only, like the bridge's.
class SystemUartPort : public UartPort
{
public:
    struct Listed
    {
        QString location; // what open() takes: "/dev/ttyUSB0", "COM3"
        QString description;
    };
    using Lister = std::function<QVector<Listed>()>;

    // Waiting for the first byte of a read, and for a write to leave; the bridge's values.
    static constexpr int kTimeoutMs = 500;

    // The ports the system offers, in its order.
    static QVector<Listed> systemPorts();
    // "COM3 (USB Serial Device)", or the bare location when the system gives no description.
    static QString listName(const Listed &port);

    // firstByteWaitMs: how long a read waits for its first byte.
    explicit SystemUartPort(int firstByteWaitMs = kTimeoutMs);

    // reason: the system's words when the port does not open.
    bool open(const QString &location, QString *reason);
    QString location() const { return m_location; }
    void setFirstByteWaitMs(int ms) { m_firstByteWaitMs = ms > 0 ? ms : kTimeoutMs; }

    QString name() const override { return m_location; }
    QString path() const override { return m_location; }
    bool isOpen() const override { return m_port.isOpen(); }
    // Writes have left the port before they return: nothing to let settle.
    void close(bool settle = false) override;
    // The panel's numbers: stop bits 0 = 1, 1 = 1.5, 2 = 2; parity 0 none, 1 odd, 2 even,
    // 3 mark, 4 space. A setting the port cannot take fails the whole call.
    int setLine(unsigned long baudRate, unsigned char stopBits, unsigned char parity,
        unsigned char dataSize, unsigned char byteTimeout) override;
    // *length: the bytes that left within the time-out.
    int write(QByteArray &data, uint32_t *length) override;
    int64_t waiting() override;
    // Waits up to the first-byte wait for the first byte, then takes bytes as long as each follows
    // the one before within the byte time-out: a reply split across several reads comes back whole.
    // A time-out is a read of 0 bytes, as on a bridge.
    int read(QByteArray *data, uint32_t max, uint32_t *length) override;
    // False once the port has gone away (unplugged, hung up) since it was opened.
    bool present() override;
    bool reopen(const QString &path) override { return open(path, nullptr); }

private:
    QSerialPort m_port;
    QString m_location;
    int m_byteGapMs = 0;
    int m_firstByteWaitMs = kTimeoutMs;
};

#endif
