#ifndef BRIDGE_PORT_H
#define BRIDGE_PORT_H

#include "ch347.h"
#include "uart_port.h"

// The UART of a CH347 bridge through the vendor calls. The index is the driver's devIndex,
// which the driver's fixed members show; the port reads and sets it there. While open the index
// is held (held_bridges.h) in the driver's name, so no enumeration probes it.
class BridgeUartPort : public UartPort
{
public:
    static constexpr uint32_t kTimeoutMs = 500;
    static constexpr unsigned kCloseSettleMs = 300;

    BridgeUartPort(const void *holder, uint32_t &index);
    ~BridgeUartPort() override;

    // Opens the bridge at CH347 index chIndex, listed with record; sets the time-outs.
    bool open(uint32_t chIndex, const _DEV_INFOR &record);

    QString name() const override;
    QString path() const override { return m_path; }
    bool isOpen() const override { return m_open; }
    void close(bool settle) override;
    int setLine(unsigned long baudRate, unsigned char stopBits, unsigned char parity,
        unsigned char dataSize, unsigned char byteTimeout) override;
    int write(QByteArray &data, uint32_t *length) override;
    int64_t waiting() override;
    int read(QByteArray *data, uint32_t max, uint32_t *length) override;
    bool present() override;
    bool reopen(const QString &path) override;

private:
    void adopt(uint32_t chIndex, const _DEV_INFOR &record);

    const void *m_holder;
    uint32_t &m_index;
    bool m_open = false;
    QString m_path;
};

#endif
