// What a session's UART list takes in (the system's serial ports, extra locations) and the
// watch over its open devices: a device gone is marked lost and closed; a lost one back under its
// device path is reopened when asked. Reopening sends nothing: the board's outputs change only
// when someone sends. A front end (the window's device watch, kr508ctl list) goes through this,
// never through the drivers. GUI thread only.
#ifndef KR508_SESSION_DEVICEWATCH_H
#define KR508_SESSION_DEVICEWATCH_H

#include "devices.h"

#include <QList>
#include <QObject>
#include <QStringList>

namespace kr508 {

class Session;

class DeviceWatch : public QObject
{
    Q_OBJECT

public:
    explicit DeviceWatch(Session &session, QObject *parent = nullptr);

    // The UART list (Session::listDevices) with the system's serial ports after the bridges.
    void setSystemPorts(bool on);
    // Locations listed as serial ports whether or not the system reports them (a pseudo-terminal).
    void setExtraPorts(const QStringList &locations);

    struct Change
    {
        DeviceSide side;
        bool back; // reopened; false: found gone
    };
    // One round: first the sides found gone (marked lost; forgotten at once unless reconnecting),
    // then, when reconnecting, the lost ones back, the UART first, so the SPI side of the same
    // bridge opens beside it.
    QList<Change> check(bool reconnect);
    // What went away stays closed, even if it comes back later.
    void forgetLost();

signals:
    // A write or read on the UART failed: a reason to check at once.
    void ioFailed();

private:
    Session &m_session;
};

} // namespace kr508

#endif
