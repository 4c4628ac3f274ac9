#include "system_port.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>
#include <iterator>
#include <limits>

namespace {

SystemUartPort::Lister &lister()
{
    static SystemUartPort::Lister current;
    return current;
}

// Below this many character times a gap is just the line's own pace, not the end of a reply.
constexpr int kMinGapChars = 4;

int characterTimeMs(unsigned long baudRate)
{
    // Start bit, 8 data bits, parity and 2 stop bits at most.
    constexpr unsigned long kBitsPerChar = 12;
    if (baudRate == 0)
        return 1;
    const unsigned long ms = (kBitsPerChar * 1000ul + baudRate - 1) / baudRate;
    return int(ms > 0 ? ms : 1);
}

bool portGone(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ResourceError || error == QSerialPort::DeviceNotFoundError
        || error == QSerialPort::ReadError || error == QSerialPort::WriteError;
}

int &firstByteWaitMs()
{
    static int ms = SystemUartPort::kTimeoutMs;
    return ms;
}

QStringList &extraPorts()
{
    static QStringList current;
    return current;
}

QVector<SystemUartPort::Listed> systemPorts()
{
    QVector<SystemUartPort::Listed> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        const QString location = info.portName();
#else
        const QString location = info.systemLocation();
#endif
        ports.push_back({ location, info.description() });
    }
    return ports;
}

} // namespace

QVector<SystemUartPort::Listed> SystemUartPort::available()
{
    QVector<Listed> ports = lister() ? lister()() : systemPorts();
    for (const QString &extra : extraPorts()) {
        const bool listed = std::any_of(ports.begin(), ports.end(),
            [&extra](const Listed &port) { return port.location == extra; });
        if (!listed)
            ports.push_back({ extra, QString() });
    }
    return ports;
}

void SystemUartPort::setFirstByteWaitMs(int ms)
{
    firstByteWaitMs() = ms > 0 ? ms : kTimeoutMs;
}

void SystemUartPort::setExtraPorts(const QStringList &locations)
{
    extraPorts() = locations;
}

void SystemUartPort::setLister(Lister newLister)
{
    lister() = std::move(newLister);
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
    m_byteGapMs = 0;
    return true;
}

void SystemUartPort::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

bool SystemUartPort::setLine(unsigned long baudRate, unsigned char stopBits, unsigned char parity,
    unsigned char dataSize, unsigned char byteTimeout)
{
    if (!m_port.isOpen())
        return false;
    static const QSerialPort::StopBits kStops[]
        = { QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop };
    static const QSerialPort::Parity kParities[] = { QSerialPort::NoParity, QSerialPort::OddParity,
        QSerialPort::EvenParity, QSerialPort::MarkParity, QSerialPort::SpaceParity };
    if (stopBits >= std::size(kStops) || parity >= std::size(kParities) || dataSize < 5
        || dataSize > 8 || baudRate == 0 || baudRate > unsigned(std::numeric_limits<qint32>::max()))
        return false;
#ifndef Q_OS_WIN
    // termios has no 1.5 stop bits; Qt would quietly keep 1.
    if (kStops[stopBits] == QSerialPort::OneAndHalfStop)
        return false;
#endif
    const bool ok = m_port.setBaudRate(qint32(baudRate))
        && m_port.setDataBits(QSerialPort::DataBits(dataSize))
        && m_port.setParity(kParities[parity]) && m_port.setStopBits(kStops[stopBits]);
    if (!ok) {
        m_port.clearError();
        return false;
    }
    m_byteGapMs = std::max<int>(byteTimeout, kMinGapChars * characterTimeMs(baudRate));
    return true;
}

bool SystemUartPort::write(const QByteArray &data, qint64 *written)
{
    *written = 0;
    if (!m_port.isOpen())
        return false;
    const qint64 queued = m_port.write(data);
    if (queued < 0)
        return false;
    while (m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(kTimeoutMs))
            break;
    }
    *written = queued - m_port.bytesToWrite();
    return *written == data.size() && !portGone(m_port.error());
}

qint64 SystemUartPort::bytesWaiting()
{
    if (!m_port.isOpen())
        return 0;
    // Picks up what the system has received so far.
    m_port.waitForReadyRead(0);
    return m_port.bytesAvailable();
}

bool SystemUartPort::read(QByteArray &data, qint64 maxBytes)
{
    if (!m_port.isOpen())
        return false;
    if (m_port.bytesAvailable() == 0)
        m_port.waitForReadyRead(firstByteWaitMs());
    if (m_port.bytesAvailable() > 0) {
        const int gap = m_byteGapMs > 0 ? m_byteGapMs : kMinGapChars * characterTimeMs(115200);
        while (m_port.bytesAvailable() < maxBytes && m_port.waitForReadyRead(gap)) { }
    }
    if (portGone(m_port.error()) && m_port.bytesAvailable() == 0)
        return false;
    // A time-out is not a failure: the bridge reports it as a read of 0 bytes too.
    if (m_port.error() == QSerialPort::TimeoutError)
        m_port.clearError();
    data = m_port.read(maxBytes);
    return true;
}

bool SystemUartPort::present()
{
    if (!m_port.isOpen())
        return false;
    if (!portGone(m_port.error()))
        m_port.waitForReadyRead(0); // lets a hang-up surface as an error
    if (portGone(m_port.error()))
        return false;
#ifdef Q_OS_WIN
    for (const Listed &port : available()) {
        if (port.location.compare(m_location, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
#else
    // A vanished tty takes its device node with it (a link to it then points nowhere).
    return QFileInfo::exists(m_location);
#endif
}
