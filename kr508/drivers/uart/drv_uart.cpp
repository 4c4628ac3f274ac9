#include "drv_uart.h"

#include "bridge_record.h"
#include "held_bridges.h"
#include "platform_sleep.h"

#include <QDebug>
#include <QString>
#include <cstring>

namespace {

// Byte 14 of an ICD frame is its counter.
constexpr int kCounterOffset = 14;
// Bounds a take of what is pending against a line that keeps delivering.
constexpr int kMaxPendingReads = 16;

} // namespace

DRV_Uart::DRV_Uart(QObject *parent)
    : QObject(parent)
    , devName {}
    , devInfo {}
    , devCount(0)
    , devOpened(0)
    , devIndex(0)
    , devChIndex {}
{
}

DRV_Uart::~DRV_Uart()
{
    // The device stays open, but nothing of ours uses it any more: the next enumeration may probe
    // it.
    if (devOpened)
        heldbridges::release(this, devIndex);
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
    return devCount;
}

int DRV_Uart::Uart_openDevice(unsigned long index)
{
    if (devCount == 0 || index >= devCount || index >= static_cast<unsigned long>(kMaxDevices)) {
        qDebug().nospace() << QString::asprintf(
            "Failed to open the device. Please refresh device first!");
        return 0;
    }
    // The operator picks a list position; the bridge may sit at any CH347 index.
    const uint32_t chIndex = devChIndex[index];
    // Whatever the outcome, the device open before is no longer ours.
    if (devOpened)
        heldbridges::release(this, devIndex);
    devOpened = bridgerecord::validHandle(CH347Uart_Open(chIndex)) ? 1 : 0;
    if (devOpened) {
        devIndex = chIndex;
        heldbridges::hold(this, chIndex, devInfo[index]);
        CH347Uart_SetTimeout(chIndex, kTimeoutMs, kTimeoutMs);
    }
    qDebug().nospace() << QString::asprintf(
        ">>%d#Open Device...%s", int(chIndex), devOpened ? "Success" : "Failed");
    return devOpened;
}

int DRV_Uart::Uart_closeDevice()
{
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
    if (!devOpened)
        return 0;
    // The library takes the three line bytes in the reverse order of ours.
    const int ok
        = CH347Uart_Init(devIndex, uint32_t(baudRate), dataSize, parity, stopBits, byteTimeout);
    qDebug().nospace() << QString::asprintf(
        "Uart_Set %s,Baudrate:%lu,DataSize:%d,Parity:%d,StopBits:%d,Timeout:%d",
        bridgerecord::resultWord(ok), baudRate, int(dataSize), int(parity), int(stopBits),
        int(byteTimeout));
    return ok;
}

int DRV_Uart::Uart_Write(QByteArray &data)
{
    uint32_t length = uint32_t(data.size());
    const int ok = CH347Uart_Write(devIndex, data.data(), &length);
    // Anything shorter than a frame header has no counter to show.
    const int counter
        = data.size() > kCounterOffset ? int(static_cast<signed char>(data.at(kCounterOffset))) : 0;
    qDebug().nospace() << QString::asprintf(
        "frame:%d,Uart_Write %dBytes %s.", counter, int(length), bridgerecord::resultWord(ok));
    return ok;
}

qint64 DRV_Uart::Uart_readRxBufcnt()
{
    int64_t count = 0;
    CH347Uart_QueryBufUpload(devIndex, &count);
    qDebug().nospace() << QString::asprintf(
        "read uart rx buf count:%lld.", static_cast<long long>(count));
    return count;
}

int DRV_Uart::Uart_Read(QByteArray &data)
{
    char buffer[kReadBufferSize] = {};
    uint32_t length = kReadBufferSize;
    const int ok = CH347Uart_Read(devIndex, buffer, &length);
    qDebug().nospace() << QString::asprintf(
        "CH347Uart_Read %dB %s.", int(length), bridgerecord::resultWord(ok));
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
        CH347Uart_QueryBufUpload(devIndex, &waiting);
        if (waiting <= 0)
            break;
        char buffer[kReadBufferSize];
        uint32_t length = waiting < int64_t(kReadBufferSize) ? uint32_t(waiting) : kReadBufferSize;
        const uint32_t asked = length;
        if (!CH347Uart_Read(devIndex, buffer, &length))
            return 0;
        const uint32_t got = length < asked ? length : asked;
        if (got == 0)
            break;
        data.append(buffer, int(got));
    }
    return 1;
}
