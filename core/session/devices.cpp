/*
 * Builds one list of values from the UART and SPI sides and answers questions about either side of
 * it. Session::devices() reads the UART driver's arrays, then appends what the SPI side reports;
 * the free functions filter such a list by kind and position.
 */
#include "devices.h"

#include "app_icd.h"
#include "boardspi.h"
#include "drv_uart.h"
#include "session.h"

#include <algorithm>

namespace kr508 {

bool onSide(const DeviceInfo &device, DeviceSide side)
{
    // Both tests must agree, so a serial port, not being an SPI bridge, falls on the UART side
    // just as a UART bridge does.
    return (device.kind == DeviceInfo::Kind::SpiBridge) == (side == DeviceSide::Spi);
}

Devices listedOn(const Devices &devices, DeviceSide side)
{
    Devices listed;
    for (const DeviceInfo &device : devices) {
        if (device.position >= 0 && onSide(device, side))
            listed << device;
    }
    return listed;
}

bool openOn(const Devices &devices, DeviceSide side)
{
    return std::any_of(devices.begin(), devices.end(),
        [side](const DeviceInfo &device) { return device.open && onSide(device, side); });
}

Devices Session::devices() const
{
    const DRV_Uart *u = uart();
    const bool open = isOpen();
    Devices devices;
    bool openListed = false;
    for (uint32_t k = 0; k < u->devCount && k < uint32_t(DRV_Uart::kMaxListed); ++k) {
        DeviceInfo device;
        // Bridges fill the first devBridgeCount rows: with 2 bridges among 5 devices, rows 0 and 1
        // are bridges and rows 2 to 4 are ports.
        const bool port = k >= u->devBridgeCount;
        device.kind = port ? DeviceInfo::Kind::SerialPort : DeviceInfo::Kind::UartBridge;
        device.position = int(k);
        device.index = port ? -1 : int(u->devChIndex[k]);
        device.name = QString::fromUtf8(u->devName[k]);
        device.path = u->Uart_listedPath(k);
        device.open = open && !openListed && device.path == u->Uart_openPath();
        openListed = openListed || device.open;
        devices << device;
    }
    // A port opened by its location need not be in the list.
    if (open && !openListed) {
        DeviceInfo device;
        device.kind
            = u->Uart_isSystemPort() ? DeviceInfo::Kind::SerialPort : DeviceInfo::Kind::UartBridge;
        device.index = u->Uart_isSystemPort() ? -1 : int(u->devIndex);
        device.name = u->Uart_openName();
        device.path = u->Uart_openPath();
        device.open = true;
        devices << device;
    }
    // SPI positions start again at 0, so a position identifies a device only together with its
    // side.
    return devices + m_spi->devices();
}

} // namespace kr508
