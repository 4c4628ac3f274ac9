#ifndef SYSTEM_PORT_H
#define SYSTEM_PORT_H

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// One serial port of the operating system (a tty device, a COM port) through Qt's serial-port
// module: the second way to the board's UART, beside the CH347 bridges. Blocking calls, GUI
// thread only, like the bridge's.
class SystemUartPort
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
    static QVector<Listed> available();
    // Ports named by the operator (a pseudo-terminal, a link to a port), listed after the
    // system's own unless the system lists them already.
    static void setExtraPorts(const QStringList &locations);
    // Replaces the system's list (tests list a pseudo-terminal this way); an empty lister
    // restores it.
    static void setLister(Lister lister);
    // How long a read waits for its first byte (kTimeoutMs unless changed): a test on a busy
    // machine gives the board process more time.
    static void setFirstByteWaitMs(int ms);
    // "COM3 (USB Serial Device)", or the bare location when the system gives no description.
    static QString listName(const Listed &port);

    // reason: the system's words when the port does not open.
    bool open(const QString &location, QString *reason);
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    QString location() const { return m_location; }

    // The panel's numbers: stop bits 0 = 1, 1 = 1.5, 2 = 2; parity 0 none, 1 odd, 2 even,
    // 3 mark, 4 space. A setting the port cannot take fails the whole call.
    bool setLine(unsigned long baudRate, unsigned char stopBits, unsigned char parity,
        unsigned char dataSize, unsigned char byteTimeout);
    // *written: the bytes that left within the time-out.
    bool write(const QByteArray &data, qint64 *written);
    qint64 bytesWaiting();
    // Waits up to the first-byte wait for the first byte, then takes bytes as long as each follows
    // the one before within the byte time-out: a reply split across several reads comes back whole.
    bool read(QByteArray &data, qint64 maxBytes);
    // False once the port has gone away (unplugged, hung up) since it was opened.
    bool present();

private:
    QSerialPort m_port;
    QString m_location;
    int m_byteGapMs = 0;
};

#endif
