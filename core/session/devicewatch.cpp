/*
 * Compares the session's open devices with what is present and turns each difference into a Change
 * for the caller. The lost state itself lives in the UART driver and the SPI object, so nothing is
 * remembered here between rounds and check() can be called at any interval.
 */
#include "devicewatch.h"

#include "app_icd.h"
#include "boardspi.h"
#include "drv_uart.h"
#include "session.h"

namespace kr508 {

DeviceWatch::DeviceWatch(Session &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    connect(m_session.service()->icd_uart, &DRV_Uart::Uart_ioFailed, this, &DeviceWatch::ioFailed);
}

void DeviceWatch::setSystemPorts(bool on)
{
    m_session.service()->icd_uart->Uart_setSystemPorts(on);
}

void DeviceWatch::setExtraPorts(const QStringList &locations)
{
    m_session.service()->icd_uart->Uart_setExtraPorts(locations);
}

QList<DeviceWatch::Change> DeviceWatch::check(bool reconnect)
{
    DRV_Uart *uart = m_session.service()->icd_uart;
    BoardSpi &spi = m_session.spi();
    // Taken once, before anything is marked lost, so both tests below judge the same state.
    const Devices devices = m_session.devices();
    QList<Change> changes;
    if (openOn(devices, DeviceSide::Uart) && !uart->Uart_isPresent()) {
        uart->Uart_markLost();
        if (!reconnect)
            uart->Uart_forgetLost();
        changes << Change { DeviceSide::Uart, false };
    }
    if (openOn(devices, DeviceSide::Spi) && !spi.isPresent()) {
        spi.markLost();
        if (!reconnect)
            spi.forgetLost();
        changes << Change { DeviceSide::Spi, false };
    }
    // A side marked lost above is tried in this same round, so one call can return both a false
    // and a true Change for it.
    if (reconnect) {
        if (uart->Uart_isLost() && uart->Uart_reopen())
            changes << Change { DeviceSide::Uart, true };
        if (spi.isLost() && spi.reopen())
            changes << Change { DeviceSide::Spi, true };
    }
    return changes;
}

void DeviceWatch::forgetLost()
{
    m_session.service()->icd_uart->Uart_forgetLost();
    m_session.spi().forgetLost();
}

} // namespace kr508
