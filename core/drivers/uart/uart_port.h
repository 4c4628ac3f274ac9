// What DRV_Uart needs of one kind of port: the CH347 bridge's UART (bridge_port) or a serial
// port of the system (system_port). The driver keeps its fixed results and log lines; a port
// only moves bytes. Private to the driver; blocking calls, GUI thread only.
#ifndef UART_PORT_H
#define UART_PORT_H

#include <QByteArray>
#include <QString>
#include <cstdint>

class UartPort
{
public:
    virtual ~UartPort() = default;

    // The open device in log lines: its CH347 index or its location.
    virtual QString name() const = 0;
    // What identifies the device for a reopen: the bridge's device path or the port's location.
    virtual QString path() const = 0;
    virtual bool isOpen() const = 0;
    // settle: let the bytes still in flight leave first (a bridge drops them otherwise); false
    // for a device that has gone away.
    virtual void close(bool settle) = 0;
    // The panel's numbers (stop bits and parity as list positions). Non-zero on success.
    virtual int setLine(unsigned long baudRate, unsigned char stopBits, unsigned char parity,
        unsigned char dataSize, unsigned char byteTimeout)
        = 0;
    // Non-zero on success; *length the bytes that left.
    virtual int write(QByteArray &data, uint32_t *length) = 0;
    // Bytes received and not yet read.
    virtual int64_t waiting() = 0;
    // At most max bytes. On success *data holds them (replaced); *length is the count the call
    // reported, also on failure.
    virtual int read(QByteArray *data, uint32_t max, uint32_t *length) = 0;
    // False once the device has gone away.
    virtual bool present() = 0;
    // Opens the device at path again, after a loss. Quiet: it is tried once a second.
    virtual bool reopen(const QString &path) = 0;
};

#endif
