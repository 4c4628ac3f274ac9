/*
 * Moves one driver's serial traffic over the UART side of a CH347 bridge and keeps the
 * process-wide hold on that index in step with it. Both ways of opening end in adopt, which
 * records index, path and hold together; closing and destruction give the hold back. The index
 * lives in the driver and is shared by reference, so a change made here shows there at once.
 */
#include "bridge_port.h"

#include "bridge_record.h"
#include "held_bridges.h"
#include "platform_sleep.h"

#include <QString>

namespace {

QString recordPath(const _DEV_INFOR &record)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(record.devicePath),
        bridgerecord::textLength(record.devicePath, sizeof record.devicePath));
}

// Equals DRV_Uart::kReadBufferSize, the amount Uart_Read asks for; a smaller value here would cut
// those reads short.
constexpr uint32_t kBufferSize = 4096;

} // namespace

BridgeUartPort::BridgeUartPort(const void *holder, uint32_t &index)
    : m_holder(holder)
    , m_index(index)
{
}

BridgeUartPort::~BridgeUartPort()
{
    // The device stays open, but nothing of ours uses it any more: the next enumeration may probe
    // it.
    if (m_open)
        heldbridges::release(m_holder, m_index);
}

void BridgeUartPort::adopt(uint32_t chIndex, const _DEV_INFOR &record)
{
    m_index = chIndex;
    m_open = true;
    m_path = recordPath(record);
    heldbridges::hold(m_holder, chIndex, record);
    CH347Uart_SetTimeout(chIndex, kTimeoutMs, kTimeoutMs);
}

bool BridgeUartPort::open(uint32_t chIndex, const _DEV_INFOR &record)
{
    // The old hold must go while m_index still names the old bridge, since adopt overwrites it.
    if (m_open)
        heldbridges::release(m_holder, m_index);
    m_open = false;
    if (!bridgerecord::validHandle(CH347Uart_Open(chIndex)))
        return false;
    adopt(chIndex, record);
    return true;
}

QString BridgeUartPort::name() const
{
    return QString::number(m_index);
}

void BridgeUartPort::close(bool settle)
{
    if (!m_open)
        return;
    // The wait comes before the UART is closed, and the hold goes last: releasing it may run a
    // pending CH347CloseDevice, which cuts every connection to the bridge.
    if (settle)
        platform::sleepMs(kCloseSettleMs);
    CH347Uart_Close(m_index);
    m_open = false;
    heldbridges::release(m_holder, m_index);
}

int BridgeUartPort::setLine(unsigned long baudRate, unsigned char stopBits, unsigned char parity,
    unsigned char dataSize, unsigned char byteTimeout)
{
    // The library takes the three line bytes in the reverse order of ours.
    return CH347Uart_Init(m_index, uint32_t(baudRate), dataSize, parity, stopBits, byteTimeout);
}

int BridgeUartPort::write(QByteArray &data, uint32_t *length)
{
    *length = uint32_t(data.size());
    return CH347Uart_Write(m_index, data.data(), length);
}

int64_t BridgeUartPort::waiting()
{
    // Starts at zero so that a query which fills nothing in counts as nothing waiting.
    int64_t count = 0;
    CH347Uart_QueryBufUpload(m_index, &count);
    return count;
}

int BridgeUartPort::read(QByteArray *data, uint32_t max, uint32_t *length)
{
    char buffer[kBufferSize] = {};
    const uint32_t asked = max < kBufferSize ? max : kBufferSize;
    *length = asked;
    const int ok = CH347Uart_Read(m_index, buffer, length);
    // Never trust a length beyond the buffer we handed over.
    if (ok)
        *data = QByteArray(buffer, int(*length < asked ? *length : asked));
    return ok;
}

bool BridgeUartPort::present()
{
    _DEV_INFOR info {};
    // The path is compared because a different bridge may have turned up at the same index.
    return m_open && CH347Uart_GetDeviceInfor(m_index, &info) != 0 && recordPath(info) == m_path;
}

bool BridgeUartPort::reopen(const QString &path)
{
    _DEV_INFOR info {};
    for (uint32_t i = 0; i < uint32_t(CH347_MAX_DEVICES); ++i) {
        // An index the SPI side holds is the same bridge's other side: open ours beside it,
        // without the probe's close.
        if (const _DEV_INFOR *held = heldbridges::find(i, m_holder)) {
            // The stored path is compared before opening, so a held bridge other than the wanted
            // one is left untouched.
            if (recordPath(*held) == path && bridgerecord::validHandle(CH347Uart_Open(i))) {
                info = *held;
                adopt(i, info);
                return true;
            }
            continue;
        }
        if (bridgerecord::validHandle(CH347Uart_Open(i)) && CH347Uart_GetDeviceInfor(i, &info)
            && recordPath(info) == path) {
            adopt(i, info);
            return true;
        }
        // Reached only when the index did not open or is not the wanted bridge; a match returns
        // above, because this close would cut its new connection.
        CH347CloseDevice(i);
    }
    return false;
}
