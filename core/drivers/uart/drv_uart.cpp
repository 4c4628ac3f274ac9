#include "drv_uart.h"

#include "bridge_record.h"
#include "held_bridges.h"
#include "platform_sleep.h"
#include "system_port.h"

#include <QDebug>
#include <QString>
#include <cstring>

namespace {

// Byte 14 of an ICD frame is its counter.
constexpr int kCounterOffset = 14;
// Bounds a take of what is pending against a line that keeps delivering.
constexpr int kMaxPendingReads = 16;

QString recordPath(const _DEV_INFOR &record)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(record.devicePath),
        bridgerecord::textLength(record.devicePath, sizeof record.devicePath));
}

} // namespace

DRV_Uart::DRV_Uart(QObject *parent)
    : QObject(parent)
    , devName {}
    , devInfo {}
    , devCount(0)
    , devOpened(0)
    , devIndex(0)
    , devChIndex {}
    , devBridgeCount(0)
    , devSystemPorts(false)
    , devPort(new SystemUartPort)
{
}

DRV_Uart::~DRV_Uart()
{
    // The device stays open, but nothing of ours uses it any more: the next enumeration may probe
    // it.
    if (devOpened)
        heldbridges::release(this, devIndex);
}

void DRV_Uart::setError(kr508::Fault::Kind kind, const QString &text)
{
    devLastError.kind = kind;
    devLastError.text = text;
}

void DRV_Uart::listName(const QString &name)
{
    const QByteArray text = name.toUtf8();
    std::strncpy(devName[devCount], text.constData(), kNameSize - 1);
    devName[devCount][kNameSize - 1] = '\0';
    qDebug().nospace() << QString::asprintf("UART:%s.", devName[devCount]);
    ++devCount;
}

void DRV_Uart::listDevice(uint32_t chIndex, const _DEV_INFOR &info)
{
    bridgerecord::listName(devName[devCount], kNameSize, chIndex, info);
    qDebug().nospace() << QString::asprintf("UART:%s.", devName[devCount]);
    devInfo[devCount] = info;
    devChIndex[devCount] = chIndex;
    ++devCount;
}

unsigned long DRV_Uart::Uart_enumDevice()
{
    _DEV_INFOR info {};
    devCount = 0;
    for (uint32_t i = 0; i < uint32_t(kMaxDevices); ++i) {
        // Probing ends with CH347CloseDevice, which would cut a connection open through either
        // driver; such an index is listed as its holder found it.
        if (const _DEV_INFOR *held = heldbridges::find(i, this)) {
            listDevice(i, *held);
            continue;
        }
        if (bridgerecord::validHandle(CH347Uart_Open(i))) {
            CH347Uart_GetDeviceInfor(i, &info);
            listDevice(i, info);
        }
        // Also releases a failed probe.
        CH347CloseDevice(i);
    }
    devBridgeCount = devCount;
    devPorts.clear();
    clearError();
    if (devSystemPorts) {
        for (const SystemUartPort::Listed &port : SystemUartPort::available()) {
            if (devCount >= uint32_t(kMaxListed))
                break;
            devPorts << port.location;
            listName(SystemUartPort::listName(port));
        }
    }
    if (devCount == 0)
        setError(kr508::Fault::Kind::NoDevice, QStringLiteral("not find uart device!"));
    return devCount;
}

int DRV_Uart::Uart_openDevice(unsigned long index)
{
    if (devCount == 0 || index >= devCount || index >= static_cast<unsigned long>(kMaxListed)) {
        const QString line
            = QString::asprintf("Failed to open the device. Please refresh device first!");
        qDebug().nospace() << line;
        setError(kr508::Fault::Kind::NoDevice, line);
        return 0;
    }
    if (index >= devBridgeCount)
        return openSystemPort(devPorts.value(int(index - devBridgeCount)));
    // The operator picks a list position; the bridge may sit at any CH347 index.
    const uint32_t chIndex = devChIndex[index];
    // Whatever the outcome, the device open before is no longer ours.
    if (onSystemPort())
        devPort->close();
    else if (devOpened)
        heldbridges::release(this, devIndex);
    devOpenError.clear();
    devLostPath.clear();
    devLine = LinePara();
    devOnPort = false;
    devOpened = bridgerecord::validHandle(CH347Uart_Open(chIndex)) ? 1 : 0;
    if (devOpened) {
        devIndex = chIndex;
        devOpenPath = recordPath(devInfo[index]);
        heldbridges::hold(this, chIndex, devInfo[index]);
        CH347Uart_SetTimeout(chIndex, kTimeoutMs, kTimeoutMs);
    }
    const QString line = QString::asprintf(
        ">>%d#Open Device...%s", int(chIndex), devOpened ? "Success" : "Failed");
    qDebug().nospace() << line;
    if (devOpened)
        clearError();
    else
        setError(kr508::Fault::Kind::OpenFailed, line);
    return devOpened;
}

int DRV_Uart::Uart_openPort(const QString &location)
{
    return openSystemPort(location);
}

int DRV_Uart::openSystemPort(const QString &location)
{
    if (onSystemPort())
        devPort->close();
    else if (devOpened)
        heldbridges::release(this, devIndex);
    devLostPath.clear();
    devLine = LinePara();
    devOnPort = true;
    QString reason;
    devOpened = devPort->open(location, &reason) ? 1 : 0;
    devOpenError = devOpened ? QString() : (reason.isEmpty() ? tr("unknown error") : reason);
    if (devOpened)
        devOpenPath = location;
    qDebug().nospace() << QString::asprintf(
        ">>%s#Open Device...%s", location.toUtf8().constData(), devOpened ? "Success" : "Failed");
    if (devOpened)
        clearError();
    else
        setError(kr508::Fault::Kind::OpenFailed, devOpenError);
    return devOpened;
}

bool DRV_Uart::onSystemPort() const
{
    return devOnPort;
}

QString DRV_Uart::Uart_openName() const
{
    return onSystemPort() ? devPort->location() : QString::number(devIndex);
}

int DRV_Uart::Uart_closeDevice()
{
    devLostPath.clear();
    clearError();
    if (onSystemPort()) {
        // Writes have left the port before they return: nothing to let settle.
        if (devPort->isOpen()) {
            devPort->close();
            qDebug().nospace() << QString::asprintf(
                ">>%s#Close device", Uart_openName().toUtf8().constData());
        }
        devOpened = 0;
        return 1;
    }
    if (devOpened) {
        platform::sleepMs(kCloseSettleMs);
        CH347Uart_Close(devIndex);
        devOpened = 0;
        heldbridges::release(this, devIndex);
        qDebug().nospace() << QString::asprintf(">>%d#Close device", int(devIndex));
    }
    return 1;
}

int DRV_Uart::Uart_setPara(unsigned long baudRate, unsigned char stopBits, unsigned char parity,
    unsigned char dataSize, unsigned char byteTimeout)
{
    if (!devOpened) {
        setError(kr508::Fault::Kind::NotOpen, QStringLiteral("no UART device is open"));
        return 0;
    }
    // The library takes the three line bytes in the reverse order of ours.
    const int ok = onSystemPort()
        ? int(devPort->setLine(baudRate, stopBits, parity, dataSize, byteTimeout))
        : CH347Uart_Init(devIndex, uint32_t(baudRate), dataSize, parity, stopBits, byteTimeout);
    if (ok) {
        devLine.set = true;
        devLine.baudRate = baudRate;
        devLine.stopBits = stopBits;
        devLine.parity = parity;
        devLine.dataSize = dataSize;
        devLine.byteTimeout = byteTimeout;
    }
    const QString line
        = QString::asprintf("Uart_Set %s,Baudrate:%lu,DataSize:%d,Parity:%d,StopBits:%d,Timeout:%d",
            bridgerecord::resultWord(ok), baudRate, int(dataSize), int(parity), int(stopBits),
            int(byteTimeout));
    qDebug().nospace() << line;
    if (ok)
        clearError();
    else
        setError(kr508::Fault::Kind::LineFailed, line);
    return ok;
}

int DRV_Uart::Uart_Write(QByteArray &data)
{
    uint32_t length = uint32_t(data.size());
    int ok = 0;
    if (onSystemPort()) {
        qint64 written = 0;
        ok = devPort->write(data, &written) ? 1 : 0;
        length = uint32_t(written);
    } else {
        ok = CH347Uart_Write(devIndex, data.data(), &length);
    }
    // Anything shorter than a frame header has no counter to show.
    const int counter
        = data.size() > kCounterOffset ? int(static_cast<signed char>(data.at(kCounterOffset))) : 0;
    const QString line = QString::asprintf(
        "frame:%d,Uart_Write %dBytes %s.", counter, int(length), bridgerecord::resultWord(ok));
    qDebug().nospace() << line;
    if (ok)
        clearError();
    else
        setError(kr508::Fault::Kind::WriteFailed, line);
    if (!ok && devOpened)
        emit Uart_ioFailed();
    return ok;
}

qint64 DRV_Uart::Uart_readRxBufcnt()
{
    int64_t count = 0;
    if (onSystemPort())
        count = devPort->bytesWaiting();
    else
        CH347Uart_QueryBufUpload(devIndex, &count);
    qDebug().nospace() << QString::asprintf(
        "read uart rx buf count:%lld.", static_cast<long long>(count));
    return count;
}

int DRV_Uart::Uart_Read(QByteArray &data)
{
    if (onSystemPort()) {
        QByteArray got;
        const int ok = devPort->read(got, kReadBufferSize) ? 1 : 0;
        const QString line = QString::asprintf(
            "CH347Uart_Read %dB %s.", ok ? int(got.size()) : 0, bridgerecord::resultWord(ok));
        qDebug().nospace() << line;
        if (ok)
            clearError();
        else
            setError(kr508::Fault::Kind::ReadFailed, line);
        if (ok)
            data = got;
        else if (devOpened)
            emit Uart_ioFailed();
        return ok;
    }
    char buffer[kReadBufferSize] = {};
    uint32_t length = kReadBufferSize;
    const int ok = CH347Uart_Read(devIndex, buffer, &length);
    const QString line
        = QString::asprintf("CH347Uart_Read %dB %s.", int(length), bridgerecord::resultWord(ok));
    qDebug().nospace() << line;
    if (ok)
        clearError();
    else
        setError(kr508::Fault::Kind::ReadFailed, line);
    if (!ok && devOpened)
        emit Uart_ioFailed();
    if (ok) {
        // Never trust a length beyond the buffer we handed over.
        const uint32_t got = length < kReadBufferSize ? length : kReadBufferSize;
        data = QByteArray(buffer, int(got));
    }
    return ok;
}

int DRV_Uart::Uart_takePending(QByteArray &data)
{
    data.clear();
    if (!devOpened)
        return 0;
    for (int i = 0; i < kMaxPendingReads; ++i) {
        int64_t waiting = 0;
        if (onSystemPort())
            waiting = devPort->bytesWaiting();
        else
            CH347Uart_QueryBufUpload(devIndex, &waiting);
        if (waiting <= 0)
            break;
        const uint32_t asked
            = waiting < int64_t(kReadBufferSize) ? uint32_t(waiting) : kReadBufferSize;
        if (onSystemPort()) {
            QByteArray got;
            if (!devPort->read(got, asked))
                return 0;
            if (got.isEmpty())
                break;
            data.append(got);
            continue;
        }
        char buffer[kReadBufferSize];
        uint32_t length = asked;
        if (!CH347Uart_Read(devIndex, buffer, &length))
            return 0;
        const uint32_t got = length < asked ? length : asked;
        if (got == 0)
            break;
        data.append(buffer, int(got));
    }
    return 1;
}

bool DRV_Uart::Uart_isPresent()
{
    if (!devOpened)
        return false;
    if (onSystemPort())
        return devPort->present();
    _DEV_INFOR info {};
    return CH347Uart_GetDeviceInfor(devIndex, &info) != 0 && recordPath(info) == devOpenPath;
}

void DRV_Uart::Uart_markLost()
{
    if (!devOpened)
        return;
    const QString name = Uart_openName();
    devLostOnPort = onSystemPort();
    devLostPath = devOpenPath;
    if (devLostOnPort) {
        devPort->close();
    } else {
        // Nothing left to settle: the bridge is gone.
        CH347Uart_Close(devIndex);
        heldbridges::release(this, devIndex);
    }
    devOpened = 0;
    const QString line = QString::asprintf(">>%s#Device lost", name.toUtf8().constData());
    qDebug().nospace() << line;
    setError(kr508::Fault::Kind::DeviceLost, line);
}

bool DRV_Uart::reopenBridge()
{
    _DEV_INFOR info {};
    for (uint32_t i = 0; i < uint32_t(kMaxDevices); ++i) {
        // An index the SPI side holds is the same bridge's other side: open ours beside it,
        // without the probe's close.
        if (const _DEV_INFOR *held = heldbridges::find(i, this)) {
            if (recordPath(*held) == devLostPath && bridgerecord::validHandle(CH347Uart_Open(i))) {
                info = *held;
                devIndex = i;
                heldbridges::hold(this, i, info);
                CH347Uart_SetTimeout(i, kTimeoutMs, kTimeoutMs);
                return true;
            }
            continue;
        }
        if (bridgerecord::validHandle(CH347Uart_Open(i)) && CH347Uart_GetDeviceInfor(i, &info)
            && recordPath(info) == devLostPath) {
            devIndex = i;
            heldbridges::hold(this, i, info);
            CH347Uart_SetTimeout(i, kTimeoutMs, kTimeoutMs);
            return true;
        }
        CH347CloseDevice(i);
    }
    return false;
}

int DRV_Uart::Uart_reopen()
{
    if (devLostPath.isEmpty() || devOpened)
        return 0;
    if (devLostOnPort) {
        // Quiet while the port is away: this runs once a second.
        if (!devPort->open(devLostPath, nullptr))
            return 0;
    } else if (!reopenBridge()) {
        return 0;
    }
    devOpened = 1;
    devOpenPath = devLostPath;
    devLostPath.clear();
    devOpenError.clear();
    qDebug().nospace() << QString::asprintf(
        ">>%s#Reopen Device...Success", Uart_openName().toUtf8().constData());
    if (devLine.set) {
        const LinePara line = devLine;
        Uart_setPara(line.baudRate, line.stopBits, line.parity, line.dataSize, line.byteTimeout);
    }
    return 1;
}
