#ifndef KR508_CONTROLLERS_RECONNECT_H
#define KR508_CONTROLLERS_RECONNECT_H

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QSettings;
class QTimer;
namespace kr508 {
class DeviceWatch;
class Session;
}

// Reconnecting the devices that go away (a bridge unplugged or reset, a serial port that
// vanishes) and the choice of listing the system's serial ports, on the session's two sides.
// Reopening sends nothing: the board's outputs change only when the operator or a script sends. It
// starts with neither the watch nor the system ports.
class Reconnect : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    // Shows a side's enable pattern (open or closed) on the device panel.
    using ShowPattern = std::function<void(bool open)>;

    Reconnect(
        kr508::Session *session, ShowPattern uart, ShowPattern spi, QObject *parent = nullptr);

    // Where the switches are remembered as the operator changes them; null: not.
    void setSettings(QSettings *settings) { m_settings = settings; }
    void addMenuEntries(QMenu *menu);
    // The switches as remembered (the ports also on when systemPortsFlag), and the watch on.
    void restoreSwitches(bool systemPortsFlag);
    // The once-a-second check of the open devices, and the check after a failed write or read.
    void setDeviceWatch(bool on);
    // One round of the watch: a device gone shows the closed pattern; a lost device back under
    // its device path is reopened when reconnecting is on.
    void checkDevices();
    void setSystemPorts(bool on);
    void addSerialPorts(const QStringList &locations);
    void setReconnect(bool on);
    bool reconnecting() const;
    QTimer *watch() const { return m_watch; }
    // Run after a round of the watch that changed a side.
    std::function<void()> changed;
    // Told of each side that went away (lost) or came back (reopened), with the device's name.
    std::function<void(const QString &side, bool back)> noticed;

private:
    void remember(const char *key, bool on);

    ShowPattern m_uartPattern;
    ShowPattern m_spiPattern;
    kr508::DeviceWatch *m_devices;
    QSettings *m_settings = nullptr;
    QTimer *m_watch;
    QAction *m_systemPortsAction = nullptr;
    QAction *m_reconnectAction = nullptr;
    bool m_reconnect = true;
};

#endif
