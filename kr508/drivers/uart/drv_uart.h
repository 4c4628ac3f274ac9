#ifndef DRV_UART_H
#define DRV_UART_H

#include "ch347.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>

// The program's only path to the board's serial line: finds the CH347 bridges whose UART opens,
// opens one, sets its line and moves raw bytes. Every call blocks on the vendor library; GUI
// thread only. Setting the line, writing and reading return the vendor library's result unchanged.
class DRV_Uart : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxDevices = CH347_MAX_DEVICES;
    static constexpr int kNameSize = 256;
    static constexpr uint32_t kTimeoutMs = 500;
    // The bridge drops bytes still in flight if its UART is closed at once.
    static constexpr unsigned kCloseSettleMs = 300;
    static constexpr uint32_t kReadBufferSize = 4096;

    explicit DRV_Uart(QObject *parent = nullptr);
    // Does not close an open device.
    ~DRV_Uart() override;

    // Rebuilds the list: probes every index but those held open through this driver or DRV_Spi,
    // which are listed from the record their holder's enumeration stored. Returns the number of
    // devices listed.
    unsigned long Uart_enumDevice();
    // index: a position in the list just built. Opens the CH347 index stored for it.
    // 1 when opened, else 0.
    int Uart_openDevice(unsigned long index);
    // Always 1.
    int Uart_closeDevice();
    // Non-zero on success; 0 when no device is open.
    int Uart_setPara(unsigned long baudRate, unsigned char stopBits, unsigned char parity,
        unsigned char dataSize, unsigned char byteTimeout);
    // Sends to devIndex whether or not it is open. The log shows byte 14, the frame counter, or 0
    // for data shorter than 15 bytes.
    int Uart_Write(QByteArray &data);
    qint64 Uart_readRxBufcnt();
    // On success data holds the bytes received (at most 4096); on failure it is left alone.
    int Uart_Read(QByteArray &data);
    // Takes whatever the bridge holds received right now, without logging: asks how many bytes
    // wait and reads just those, so it never waits for more. data holds them (empty when none).
    // 0 when a read failed (data then holds what came before it) or no device is open.
    int Uart_takePending(QByteArray &data);

    char devName[kMaxDevices][kNameSize];
    _DEV_INFOR devInfo[kMaxDevices];
    uint32_t devCount;
    int32_t devOpened;
    uint32_t devIndex;
    // The CH347 index of each listed device, by list position.
    uint32_t devChIndex[kMaxDevices];

private:
    // Appends the device at CH347 index chIndex to the list and logs its name.
    void listDevice(uint32_t chIndex, const _DEV_INFOR &info);
};

#endif
