#ifndef DRV_SPI_H
#define DRV_SPI_H

#include "ch347.h"
#include "fault.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>

// Finds the CH347 bridges whose SPI side opens, logs their identity and versions, opens and
// closes one and initialises its SPI interface. Moves no data. GUI thread only.
class DRV_Spi : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxDevices = CH347_MAX_DEVICES;
    static constexpr int kNameSize = 256;
    static constexpr uint32_t kTimeoutMs = 500;

    explicit DRV_Spi(QObject *parent = nullptr);
    // Does not close an open device.
    ~DRV_Spi() override;

    // Rebuilds the list (chip mode 3 is left out). Indexes held open through this driver or
    // DRV_Uart are not probed; they are listed from the record their holder's enumeration stored.
    // Returns the number of devices listed.
    unsigned long spi_enumDevice();
    // index: a position in the list just built. Opens the CH347 index stored for it.
    bool spi_openDevice(unsigned long index);
    // False when no device was open.
    bool spi_closeDevice();
    // Reads the open bridge's SPI record, sets mode, clock and bit order, byte 5 to 0xFF, and
    // initialises SPI with it. False when no device is open or the bridge refuses.
    bool spi_init(uint8_t mode, uint8_t clock, uint8_t bitOrder);

    // Why the last open, close or initialisation failed, in the words of its log line (kind None
    // after a success); the bool results stay as they are.
    const kr508::Fault &spi_lastError() const { return lastError; }

    // Reconnecting. Whether the open bridge is still there (false when none is open).
    bool spi_isPresent();
    // The open bridge went away: forgets it and logs so, keeping its device path and its SPI
    // parameters for spi_reopen.
    void spi_markLost();
    bool spi_isLost() const { return !lostPath.isEmpty(); }
    // Reopens the lost bridge when one with the same device path is there and initialises SPI
    // with the parameters last set on it; sends nothing. True when reopened.
    bool spi_reopen();
    void spi_forgetLost() { lostPath.clear(); }

    // The last listed device's name (kept for compatibility with one-entry lists).
    char devName[kNameSize];
    _DEV_INFOR devInfo[kMaxDevices];
    uint32_t devCount;
    int32_t devOpened;
    uint32_t devIndex;
    // Name and CH347 index of each listed device, by list position.
    char devNames[kMaxDevices][kNameSize];
    uint32_t devChIndex[kMaxDevices];

private:
    struct SpiPara
    {
        bool set = false;
        uint8_t mode = 0, clock = 0, bitOrder = 0;
    };
    bool adopt(uint32_t chIndex, const _DEV_INFOR &record);

    void setError(kr508::Fault::Kind kind, const QString &text)
    {
        lastError.kind = kind;
        lastError.text = text;
    }

    kr508::Fault lastError;
    QByteArray openPath;
    QByteArray lostPath;
    SpiPara para;

    // Appends the device at CH347 index chIndex to the list, makes it the last name and logs it.
    void listDevice(uint32_t chIndex, const _DEV_INFOR &info);
};

#endif
