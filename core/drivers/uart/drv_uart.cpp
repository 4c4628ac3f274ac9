#include "drv_uart.h"

#include "bridge_port.h"
#include "bridge_record.h"
#include "held_bridges.h"
#include "system_port.h"

#include <QDebug>
#include <QString>
#include <algorithm>
#include <cstring>

namespace {

// Byte 14 of an ICD frame is its counter.
constexpr int kCounterOffset = 14;
// Bounds a take of what is pending against a line that keeps delivering.
constexpr int kMaxPendingReads = 16;

} // namespace

// devBridge keeps a reference to devIndex, so opening a bridge updates that public member without
// any assignment in this class.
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
    , devBridge(new BridgeUartPort(this, devIndex))
    , devFirstByteWaitMs(SystemUartPort::kTimeoutMs)
{
}

// The bridge port lets its hold go; an open device stays open.
DRV_Uart::~DRV_Uart() = default;

// The choice follows devOnPort, not devOpened: after a system port is closed or fails to open,
// calls still go to it and never fall back to a bridge.
UartPort &DRV_Uart::port() const
{
    if (devOnPort && devSystem)
        return *devSystem;
    return *devBridge;
}

void DRV_Uart::setError(kr508::Fault::Kind kind, const QString &text)
{
    devLastError.kind = kind;
    devLastError.text = text;
}

// Zero or a negative value restores the default. The value is stored for system ports opened
// later, since each open creates a new object, and also applied to the present one. The cast holds
// because devSystem is only ever given a SystemUartPort.
void DRV_Uart::Uart_setFirstByteWaitMs(int ms)
{
    devFirstByteWaitMs = ms > 0 ? ms : SystemUartPort::kTimeoutMs;
    if (devSystem)
        static_cast<SystemUartPort &>(*devSystem).setFirstByteWaitMs(devFirstByteWaitMs);
}

QVector<DRV_Uart::ListedPort> DRV_Uart::Uart_systemPorts()
{
    QVector<ListedPort> ports;
    for (const SystemUartPort::Listed &port : SystemUartPort::systemPorts())
        ports.push_back({ port.location, port.description });
    return ports;
}

QVector<DRV_Uart::ListedPort> DRV_Uart::Uart_listPorts() const
{
    QVector<ListedPort> ports = devPortLister ? devPortLister() : Uart_systemPorts();
    // Locations are compared as exact text. Each extra is checked against the growing list, so one
    // named twice is also listed once.
    for (const QString &extra : devExtraPorts) {
        const bool listed = std::any_of(ports.begin(), ports.end(),
            [&extra](const ListedPort &port) { return port.location == extra; });
        if (!listed)
            ports.push_back({ extra, QString() });
    }
    return ports;
}

// Only the name is stored for a system port; devInfo and devChIndex have room for bridges alone.
// strncpy writes no terminator when the text has 255 bytes or more, hence the explicit one.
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
    // Marks where bridges end and system ports begin. With bridges at CH347 indexes 0, 2 and 5
    // this is 3: list position 1 opens index 2 through devChIndex, and position 3 opens
    // devPorts[0].
    devBridgeCount = devCount;
    devPorts.clear();
    clearError();
    if (devSystemPorts) {
        for (const ListedPort &port : Uart_listPorts()) {
            // devName has kMaxListed rows, so further ports are left out. devPorts and the names
            // grow together, which keeps the positions matching.
            if (devCount >= uint32_t(kMaxListed))
                break;
            devPorts << port.location;
            listName(SystemUartPort::listName({ port.location, port.description }));
        }
    }
    if (devCount == 0)
        setError(kr508::Fault::Kind::NoDevice, QStringLiteral("not find uart device!"));
    return devCount;
}

// Reads devOnPort to tell which kind is open, so call it before changing that flag. The bridge
// object still counts itself open afterwards; when it releases its hold a second time, heldbridges
// ignores that.
void DRV_Uart::dropOpenPort()
{
    if (devOnPort) {
        if (devSystem)
            devSystem->close(false);
    } else if (devOpened) {
        // Not closed: the device stays as it is, only no longer ours.
        heldbridges::release(this, devIndex);
    }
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
    // Positions from devBridgeCount on have no entry in devChIndex or devInfo, so they must branch
    // off before those arrays are read.
    if (index >= devBridgeCount)
        return openSystemPort(devPorts.value(int(index - devBridgeCount)));
    // The operator picks a list position; the bridge may sit at any CH347 index.
    const uint32_t chIndex = devChIndex[index];
    // Whatever the outcome, the device open before is no longer ours.
    if (devOnPort)
        dropOpenPort();
    devOpenError.clear();
    devLostPath.clear();
    devLine = LinePara();
    devOnPort = false;
    // Releases the hold of a bridge open before; sets devIndex on success.
    devOpened = devBridge->open(chIndex, devInfo[index]) ? 1 : 0;
    if (devOpened)
        devOpenPath = devBridge->path();
    const QString line = QString::asprintf(
        ">>%d#Open Device...%s", int(chIndex), devOpened ? "Success" : "Failed");
    qDebug().nospace() << line;
    if (devOpened)
        clearError();
    else
        setError(kr508::Fault::Kind::OpenFailed, line);
    return devOpened;
}

QString DRV_Uart::Uart_listedPath(unsigned long index) const
{
    if (index >= devCount || index >= static_cast<unsigned long>(kMaxListed))
        return QString();
    if (index >= devBridgeCount)
        return devPorts.value(int(index - devBridgeCount));
    const uint8_t *path = devInfo[index].devicePath;
    return QString::fromUtf8(reinterpret_cast<const char *>(path),
        bridgerecord::textLength(path, sizeof devInfo[index].devicePath));
}

int DRV_Uart::Uart_openPort(const QString &location)
{
    return openSystemPort(location);
}

int DRV_Uart::openSystemPort(const QString &location)
{
    // Has to run before devOnPort is set and devSystem is replaced, or the device open until now
    // would be taken for the wrong kind.
    dropOpenPort();
    devLostPath.clear();
    devLine = LinePara();
    devOnPort = true;
    auto *systemPort = new SystemUartPort(devFirstByteWaitMs);
    devSystem.reset(systemPort);
    QString reason;
    devOpened = systemPort->open(location, &reason) ? 1 : 0;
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

QString DRV_Uart::Uart_openName() const
{
    return port().name();
}

// Closing on purpose also forgets a lost device, so Uart_reopen does nothing afterwards, even when
// no device was open here.
int DRV_Uart::Uart_closeDevice()
{
    devLostPath.clear();
    clearError();
    if (devOpened) {
        const QString name = Uart_openName();
        // A bridge drops the bytes still in flight if its UART is closed at once.
        port().close(true);
        devOpened = 0;
        qDebug().nospace() << QString::asprintf(">>%s#Close device", name.toUtf8().constData());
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
    const int ok = port().setLine(baudRate, stopBits, parity, dataSize, byteTimeout);
    // Only accepted settings are remembered; after a refusal Uart_reopen still restores the last
    // ones that worked.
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
    uint32_t length = 0;
    const int ok = port().write(data, &length);
    // Anything shorter than a frame header has no counter to show.
    const int counter
        = data.size() > kCounterOffset ? int(static_cast<signed char>(data.at(kCounterOffset))) : 0;
    // The counter byte is shown as a signed number: 0x7F prints as 127, 0x80 as -128 and 0xFF as
    // -1.
    const QString line = QString::asprintf(
        "frame:%d,Uart_Write %dBytes %s.", counter, int(length), bridgerecord::resultWord(ok));
    qDebug().nospace() << line;
    if (ok)
        clearError();
    else
        setError(kr508::Fault::Kind::WriteFailed, line);
    // Raised after the error is stored, so a directly connected slot can read it. Such a slot may
    // also call Uart_markLost, which replaces the error with DeviceLost; ok is a local and is
    // returned unaffected.
    if (!ok && devOpened)
        emit Uart_ioFailed();
    return ok;
}

qint64 DRV_Uart::Uart_readRxBufcnt()
{
    const int64_t count = port().waiting();
    qDebug().nospace() << QString::asprintf(
        "read uart rx buf count:%lld.", static_cast<long long>(count));
    return count;
}

int DRV_Uart::Uart_Read(QByteArray &data)
{
    uint32_t length = 0;
    const int ok = port().read(&data, kReadBufferSize, &length);
    const QString line
        = QString::asprintf("CH347Uart_Read %dB %s.", int(length), bridgerecord::resultWord(ok));
    qDebug().nospace() << line;
    if (ok)
        clearError();
    else
        setError(kr508::Fault::Kind::ReadFailed, line);
    if (!ok && devOpened)
        emit Uart_ioFailed();
    return ok;
}

// Talks to the port directly, so it neither logs, touches the last error nor raises Uart_ioFailed.
// With 5000 bytes waiting it reads 4096, then 904, then stops at a count of zero. After 16 rounds,
// at most 65536 bytes, it returns 1 even if more is waiting.
int DRV_Uart::Uart_takePending(QByteArray &data)
{
    data.clear();
    if (!devOpened)
        return 0;
    UartPort &p = port();
    for (int i = 0; i < kMaxPendingReads; ++i) {
        const int64_t waiting = p.waiting();
        if (waiting <= 0)
            break;
        const uint32_t asked
            = waiting < int64_t(kReadBufferSize) ? uint32_t(waiting) : kReadBufferSize;
        QByteArray got;
        uint32_t length = 0;
        if (!p.read(&got, asked, &length))
            return 0;
        // A read that succeeds with no bytes ends the take, instead of asking again for the same
        // count.
        if (got.isEmpty())
            break;
        data.append(got);
    }
    return 1;
}

bool DRV_Uart::Uart_isPresent()
{
    return devOpened && port().present();
}

// A second call returns at once, so each loss is signalled once. The path is saved and the state
// fully updated before the signal, which lets a directly connected slot call Uart_reopen.
// devOnPort stays as it was, because the reopen goes through the same port object.
void DRV_Uart::Uart_markLost()
{
    if (!devOpened)
        return;
    const QString name = Uart_openName();
    devLostOnPort = devOnPort;
    devLostPath = devOpenPath;
    // Nothing left to settle: the device is gone.
    port().close(false);
    devOpened = 0;
    const QString line = QString::asprintf(">>%s#Device lost", name.toUtf8().constData());
    qDebug().nospace() << line;
    setError(kr508::Fault::Kind::DeviceLost, line);
    emit Uart_deviceLost();
}

int DRV_Uart::Uart_reopen()
{
    // port() follows devOnPort, so the lost path may only be tried while that still selects the
    // kind of device that was lost.
    if (devLostPath.isEmpty() || devOpened || devLostOnPort != devOnPort)
        return 0;
    if (!port().reopen(devLostPath))
        return 0;
    // Must be set before the line is restored, because Uart_setPara refuses when no device is
    // open. The error is cleared first too, so a refused setting stays visible in Uart_lastError
    // while the result here is still 1.
    devOpened = 1;
    devOpenPath = devLostPath;
    devLostPath.clear();
    devOpenError.clear();
    clearError();
    qDebug().nospace() << QString::asprintf(
        ">>%s#Reopen Device...Success", Uart_openName().toUtf8().constData());
    if (devLine.set) {
        const LinePara line = devLine;
        Uart_setPara(line.baudRate, line.stopBits, line.parity, line.dataSize, line.byteTimeout);
    }
    return 1;
}
