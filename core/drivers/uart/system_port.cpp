/*
 * Gives the driver blocking access to a serial port of the system through QSerialPort and its wait
 * functions. A port is opened by location and then given its line settings; setLine also derives
 * the silence that ends a reply, which read applies. A lost device shows up as an error held by
 * the port, and write, read and present all judge that error by the same test. Time-outs are kept
 * apart from it, so a quiet line does not count as a loss.
 */
#include "system_port.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// Below this many character times a gap is just the line's own pace, not the end of a reply.
constexpr int kMinGapChars = 4;

int characterTimeMs(unsigned long baudRate)
{
    // Start bit, 8 data bits, parity and 2 stop bits at most.
    constexpr unsigned long kBitsPerChar = 12;
    if (baudRate == 0)
        return 1;
    // Rounded up, so the gap built from it does not come out shorter than the characters need:
    // 9600 baud gives 21599 / 9600 = 2 ms, 115200 baud gives 1 ms.
    const unsigned long ms = (kBitsPerChar * 1000ul + baudRate - 1) / baudRate;
    return int(ms > 0 ? ms : 1);
}

bool portGone(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ResourceError || error == QSerialPort::DeviceNotFoundError
        || error == QSerialPort::ReadError || error == QSerialPort::WriteError;
}

} // namespace

QVector<SystemUartPort::Listed> SystemUartPort::systemPorts()
{
    QVector<SystemUartPort::Listed> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        const QString location = info.portName();
#else
        // The full device path, because present() later checks that this file exists.
        const QString location = info.systemLocation();
#endif
        ports.push_back({ location, info.description() });
    }
    return ports;
}

SystemUartPort::SystemUartPort(int firstByteWaitMs)
{
    // Through the setter, so that zero or a negative wait becomes kTimeoutMs.
    setFirstByteWaitMs(firstByteWaitMs);
}

QString SystemUartPort::listName(const Listed &port)
{
    if (port.description.isEmpty())
        return port.location;
    return QStringLiteral("%1 (%2)").arg(port.location, port.description);
}

bool SystemUartPort::open(const QString &location, QString *reason)
{
    close();
    m_location = location;
    m_port.setPortName(location);
    if (!m_port.open(QIODevice::ReadWrite)) {
        if (reason)
            *reason = m_port.errorString();
        m_port.clearError();
        return false;
    }
    // Zero marks a port whose line is not set yet; read() then uses a gap of its own.
    m_byteGapMs = 0;
    return true;
}

void SystemUartPort::close(bool)
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

int SystemUartPort::setLine(unsigned long baudRate, unsigned char stopBits, unsigned char parity,
    unsigned char dataSize, unsigned char byteTimeout)
{
    if (!m_port.isOpen())
        return 0;
    static const QSerialPort::StopBits kStops[]
        = { QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop };
    static const QSerialPort::Parity kParities[] = { QSerialPort::NoParity, QSerialPort::OddParity,
        QSerialPort::EvenParity, QSerialPort::MarkParity, QSerialPort::SpaceParity };
    // Checked before the tables are indexed and the rate is narrowed to qint32.
    if (stopBits >= std::size(kStops) || parity >= std::size(kParities) || dataSize < 5
        || dataSize > 8 || baudRate == 0 || baudRate > unsigned(std::numeric_limits<qint32>::max()))
        return 0;
#ifndef Q_OS_WIN
    // termios has no 1.5 stop bits; Qt would quietly keep 1.
    if (kStops[stopBits] == QSerialPort::OneAndHalfStop)
        return 0;
#endif
    const bool ok = m_port.setBaudRate(qint32(baudRate))
        && m_port.setDataBits(QSerialPort::DataBits(dataSize))
        && m_port.setParity(kParities[parity]) && m_port.setStopBits(kStops[stopBits]);
    if (!ok) {
        m_port.clearError();
        return 0;
    }
    // The caller's time-out counts only above the floor of four characters: at 9600 baud the floor
    // is 4 * 2 = 8 ms, so 0 becomes 8 and 30 stays 30.
    m_byteGapMs = std::max<int>(byteTimeout, kMinGapChars * characterTimeMs(baudRate));
    return 1;
}

int SystemUartPort::write(QByteArray &data, uint32_t *length)
{
    *length = 0;
    if (!m_port.isOpen())
        return 0;
    const qint64 queued = m_port.write(data);
    if (queued < 0)
        return 0;
    // write() above only fills Qt's buffer. The time-out applies to each wait, so a long write
    // that keeps moving may take longer than kTimeoutMs in total.
    while (m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(kTimeoutMs))
            break;
    }
    // What is still buffered has not left: 100 bytes queued with 40 remaining report 60, and the
    // call fails.
    const qint64 written = queued - m_port.bytesToWrite();
    *length = uint32_t(written);
    return written == data.size() && !portGone(m_port.error()) ? 1 : 0;
}

int64_t SystemUartPort::waiting()
{
    if (!m_port.isOpen())
        return 0;
    // Picks up what the system has received so far.
    m_port.waitForReadyRead(0);
    return m_port.bytesAvailable();
}

int SystemUartPort::read(QByteArray *data, uint32_t max, uint32_t *length)
{
    *length = 0;
    const qint64 maxBytes = qint64(max);
    if (!m_port.isOpen())
        return 0;
    if (m_port.bytesAvailable() == 0)
        m_port.waitForReadyRead(m_firstByteWaitMs);
    if (m_port.bytesAvailable() > 0) {
        const int gap = m_byteGapMs > 0 ? m_byteGapMs : kMinGapChars * characterTimeMs(115200);
        // Each arrival starts the gap anew; the loop ends on silence, on an error or once max
        // bytes are there.
        while (m_port.bytesAvailable() < maxBytes && m_port.waitForReadyRead(gap)) { }
    }
    // Bytes that came in before the loss are still handed over; the failure shows once the buffer
    // is empty.
    if (portGone(m_port.error()) && m_port.bytesAvailable() == 0)
        return 0;
    // A time-out is not a failure: the bridge reports it as a read of 0 bytes too.
    if (m_port.error() == QSerialPort::TimeoutError)
        m_port.clearError();
    *data = m_port.read(maxBytes);
    *length = uint32_t(data->size());
    return 1;
}

bool SystemUartPort::present()
{
    if (!m_port.isOpen())
        return false;
    // Skipped when a loss is already noted, as a time-out from this wait could replace that error.
    if (!portGone(m_port.error()))
        m_port.waitForReadyRead(0); // lets a hang-up surface as an error
    if (portGone(m_port.error()))
        return false;
#ifdef Q_OS_WIN
    for (const Listed &port : systemPorts()) {
        if (port.location.compare(m_location, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
#else
    // A vanished tty takes its device node with it (a link to it then points nowhere).
    return QFileInfo::exists(m_location);
#endif
}
