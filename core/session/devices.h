// The devices of a session's lists as values: what a front end shows and asks about, with no
// driver in sight.
#ifndef KR508_SESSION_DEVICES_H
#define KR508_SESSION_DEVICES_H

#include <QList>
#include <QString>

namespace kr508 {

struct DeviceInfo
{
    enum class Kind {
        UartBridge, // a CH347 bridge's UART
        SpiBridge, // a CH347 bridge's SPI side
        SerialPort // a system serial port, listed after the UART bridges
    };
    Kind kind = Kind::UartBridge;
    // In its list as last built (the UART list: bridges, then ports); -1: open but not listed.
    int position = -1;
    int index = -1; // the bridge's CH347 index; -1 for a serial port
    QString name; // the list's text
    QString path; // a bridge's device path, a port's location
    bool open = false;
};

using Devices = QList<DeviceInfo>;

// The UART side holds the UART bridges and the serial ports; the SPI side the SPI bridges.
enum class DeviceSide { Uart, Spi };

bool onSide(const DeviceInfo &device, DeviceSide side);
// The listed devices of that side, in list order.
Devices listedOn(const Devices &devices, DeviceSide side);
// Whether a device of that side is open.
bool openOn(const Devices &devices, DeviceSide side);

} // namespace kr508

#endif
