#include "drv_spi.h"

#include "bridge_record.h"
#include "held_bridges.h"

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <cstring>

namespace {

// The field's text as a NUL-terminated copy, for formats that want one.
QByteArray fieldString(const uint8_t *field, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(field), bridgerecord::textLength(field, size));
}

QByteArray recordPath(const _DEV_INFOR &record)
{
    return fieldString(record.devicePath, sizeof record.devicePath);
}

// Sent on the data-out line while the bridge reads.
constexpr uint8_t kReadFill = 0xFF;

} // namespace

DRV_Spi::DRV_Spi(QObject *parent)
    : QObject(parent)
    , devName {}
    , devInfo {}
    , devCount(0)
    , devOpened(0)
    , devIndex(0)
    , devNames {}
    , devChIndex {}
{
}

DRV_Spi::~DRV_Spi()
{
    // The device stays open, but nothing of ours uses it any more: the next enumeration may probe
    // it.
    if (devOpened)
        heldbridges::release(this, devIndex);
}

void DRV_Spi::listDevice(uint32_t chIndex, const _DEV_INFOR &info)
{
    bridgerecord::listName(devName, kNameSize, chIndex, info);
    std::memcpy(devNames[devCount], devName, sizeof devName);
    qDebug().nospace() << QString::asprintf("Dev Name:%s.", devName);
    devInfo[devCount] = info;
    devChIndex[devCount] = chIndex;
    ++devCount;
}

unsigned long DRV_Spi::spi_enumDevice()
{
    // Deliberately not cleared between devices: a bridge that fills nothing shows the values
    // of the one before it.
    _DEV_INFOR info {};
    uint8_t driverVersion = 0;
    uint8_t libraryVersion = 0;
    uint8_t deviceRelease = 0;
    uint8_t chipType = 0;
    devCount = 0;
    for (uint32_t i = 0; i < uint32_t(kMaxDevices); ++i) {
        // Probing ends with CH347CloseDevice, which would cut a connection open through either
        // driver; such an index is listed as its holder found it, without asking the bridge.
        if (const _DEV_INFOR *held = heldbridges::find(i, this)) {
            if (held->chipMode != CH347_CHIP_MODE_NO_SPI)
                listDevice(i, *held);
            continue;
        }
        if (!bridgerecord::validHandle(CH347OpenDevice(i))) {
            CH347CloseDevice(i);
            continue;
        }
        CH347GetDeviceInfor(i, &info);
        qDebug().nospace() << QString::asprintf("Manufacturer:%s Product:%s.",
            fieldString(info.manufacturer, sizeof info.manufacturer).constData(),
            fieldString(info.product, sizeof info.product).constData());
        if (info.chipMode == CH347_CHIP_MODE_NO_SPI) {
            CH347CloseDevice(i);
            continue;
        }
        listDevice(i, info);
        CH347GetVersion(i, &driverVersion, &libraryVersion, &deviceRelease, &chipType);
        qDebug().nospace() << QString::asprintf("Version: DV:%02x  DLLV:%02x BCD:%02x CT:%02x.",
            unsigned(driverVersion), unsigned(libraryVersion), unsigned(deviceRelease),
            unsigned(chipType));
        CH347CloseDevice(i);
    }
    return devCount;
}

bool DRV_Spi::spi_openDevice(unsigned long index)
{
    if (index >= devCount || index >= static_cast<unsigned long>(kMaxDevices)) {
        qDebug().nospace() << QString::asprintf("device index error!");
        setError(kr508::Fault::Kind::NoDevice, QStringLiteral("device index error!"));
        return false;
    }
    // The caller picks a list position; the bridge may sit at any CH347 index.
    const uint32_t chIndex = devChIndex[index];
    // Whatever the outcome, the device open before is no longer ours.
    if (devOpened)
        heldbridges::release(this, devIndex);
    devOpened = bridgerecord::validHandle(CH347OpenDevice(chIndex)) ? 1 : 0;
    CH347SetTimeout(chIndex, kTimeoutMs, kTimeoutMs);
    const QString line
        = QString::asprintf("Open the device...%s", devOpened ? "Success" : "Failed");
    qDebug().nospace() << line;
    if (!devOpened) {
        setError(kr508::Fault::Kind::OpenFailed, line);
        return false;
    }
    lastError = kr508::Fault();
    devIndex = chIndex;
    heldbridges::hold(this, chIndex, devInfo[index]);
    openPath = recordPath(devInfo[index]);
    lostPath.clear();
    para = SpiPara();
    return true;
}

bool DRV_Spi::spi_closeDevice()
{
    lostPath.clear();
    if (!devOpened) {
        qDebug().nospace() << QString::asprintf("The Device not open!");
        setError(kr508::Fault::Kind::NotOpen, QStringLiteral("The Device not open!"));
        return false;
    }
    lastError = kr508::Fault();
    devOpened = 0;
    heldbridges::release(this, devIndex);
    // The UART of the same bridge may still be open through the other driver.
    heldbridges::closeDeviceWhenFree(devIndex);
    qDebug().nospace() << QString::asprintf("Close the Device!");
    return true;
}

bool DRV_Spi::spi_init(uint8_t mode, uint8_t clock, uint8_t bitOrder)
{
    if (!devOpened) {
        qDebug().nospace() << QString::asprintf("SPI init refused: no device open!");
        setError(kr508::Fault::Kind::NotOpen, QStringLiteral("SPI init refused: no device open!"));
        return false;
    }
    // The bytes we do not set keep what the bridge reported.
    spiCon config {};
    CH347SPI_GetCfg(devIndex, &config);
    config.mode = mode;
    config.clock = clock;
    config.bitOrder = bitOrder;
    config.readFill = kReadFill;
    const int ok = CH347SPI_Init(devIndex, &config);
    const QString line = QString::asprintf("SPI_Init %s,Mode:%d,Clock:%d,BitOrder:%d",
        bridgerecord::resultWord(ok), int(mode), int(clock), int(bitOrder));
    qDebug().nospace() << line;
    if (ok)
        lastError = kr508::Fault();
    else
        setError(kr508::Fault::Kind::LineFailed, line);
    if (ok) {
        para.set = true;
        para.mode = mode;
        para.clock = clock;
        para.bitOrder = bitOrder;
    }
    return ok != 0;
}

bool DRV_Spi::spi_isPresent()
{
    if (!devOpened)
        return false;
    _DEV_INFOR info {};
    return CH347GetDeviceInfor(devIndex, &info) != 0 && recordPath(info) == openPath;
}

void DRV_Spi::spi_markLost()
{
    if (!devOpened)
        return;
    lostPath = openPath;
    devOpened = 0;
    heldbridges::release(this, devIndex);
    heldbridges::closeDeviceWhenFree(devIndex);
    qDebug().nospace() << QString::asprintf("%d#SPI device lost", int(devIndex));
}

bool DRV_Spi::adopt(uint32_t chIndex, const _DEV_INFOR &record)
{
    devIndex = chIndex;
    devOpened = 1;
    heldbridges::hold(this, chIndex, record);
    CH347SetTimeout(chIndex, kTimeoutMs, kTimeoutMs);
    return true;
}

bool DRV_Spi::spi_reopen()
{
    if (lostPath.isEmpty() || devOpened)
        return false;
    bool found = false;
    _DEV_INFOR info {};
    for (uint32_t i = 0; i < uint32_t(kMaxDevices) && !found; ++i) {
        // The UART side of the same bridge may be back already: open beside it, no probe.
        if (const _DEV_INFOR *held = heldbridges::find(i, this)) {
            if (recordPath(*held) == lostPath && bridgerecord::validHandle(CH347OpenDevice(i))) {
                info = *held;
                found = adopt(i, info);
            }
            continue;
        }
        if (bridgerecord::validHandle(CH347OpenDevice(i)) && CH347GetDeviceInfor(i, &info)
            && recordPath(info) == lostPath && info.chipMode != CH347_CHIP_MODE_NO_SPI) {
            found = adopt(i, info);
            continue;
        }
        CH347CloseDevice(i);
    }
    if (!found)
        return false;
    openPath = lostPath;
    lostPath.clear();
    qDebug().nospace() << QString::asprintf("%d#SPI device back, reopened", int(devIndex));
    if (para.set) {
        const SpiPara last = para;
        spi_init(last.mode, last.clock, last.bitOrder);
    }
    return true;
}
