// Reconnecting the devices that go away (a bridge unplugged or reset, a serial port that
// vanishes) and the choice of listing the system's serial ports. Reopening sends nothing: the
// board's outputs change only when the operator or a script sends.
#include "drv_spi.h"
#include "drv_uart.h"
#include "mainwindow.h"
#include "settingsfile.h"
#include "system_port.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSettings>
#include <QTimer>
#include <memory>

namespace {

constexpr int kWatchIntervalMs = 1000;
const char *const kSystemPortsKey = "serial/systemPorts";
const char *const kReconnectKey = "serial/reconnect";

// The program's settings; a program that named no organisation still gets a place of its own.
std::unique_ptr<QSettings> serialSettings()
{
    if (QCoreApplication::organizationName().isEmpty())
        return std::make_unique<QSettings>(QStringLiteral("KR508"), QStringLiteral("KR508"));
    return std::make_unique<QSettings>();
}

// Into a file that can be decoded only: writing another reads it first, and that read throws.
void rememberSwitch(const char *key, bool on)
{
    const std::unique_ptr<QSettings> settings = serialSettings();
    if (settingsDecodable(*settings))
        settings->setValue(QLatin1String(key), on);
}

} // namespace

void MainWindow::mw_initReconnect()
{
    mw_deviceWatch = new QTimer(this);
    mw_deviceWatch->setObjectName(QStringLiteral("mw_deviceWatch"));
    mw_deviceWatch->setInterval(kWatchIntervalMs);
    connect(mw_deviceWatch, &QTimer::timeout, this, &MainWindow::mw_checkDevices);
}

void MainWindow::mw_createSerialMenu(QMenu *menu)
{
    mw_systemPortsAction = new QAction(tr("系统串口(&S)"), this);
    mw_systemPortsAction->setObjectName(QStringLiteral("action_systemPorts"));
    mw_systemPortsAction->setCheckable(true);
    mw_systemPortsAction->setChecked(false);
    menu->addAction(mw_systemPortsAction);
    connect(mw_systemPortsAction, &QAction::triggered, this, [this](bool on) {
        mw_setSystemPorts(on);
        rememberSwitch(kSystemPortsKey, on);
    });

    mw_reconnectAction = new QAction(tr("断线自动重连(&R)"), this);
    mw_reconnectAction->setObjectName(QStringLiteral("action_reconnect"));
    mw_reconnectAction->setCheckable(true);
    mw_reconnectAction->setChecked(true);
    menu->addAction(mw_reconnectAction);
    connect(mw_reconnectAction, &QAction::triggered, this, [this](bool on) {
        mw_setReconnect(on);
        rememberSwitch(kReconnectKey, on);
    });
}

void MainWindow::mw_restoreSerialSwitches(bool systemPortsFlag)
{
    // A file that cannot be decoded is the settings reader's to report; here it means defaults.
    const std::unique_ptr<QSettings> settings = serialSettings();
    const bool readable = settingsDecodable(*settings);
    mw_setSystemPorts(
        systemPortsFlag || (readable && settings->value(QLatin1String(kSystemPortsKey)).toBool()));
    mw_setReconnect(!readable || settings->value(QLatin1String(kReconnectKey), true).toBool());
    mw_setDeviceWatch(true);
}

void MainWindow::mw_setSystemPorts(bool on)
{
    mw_systemPortsAction->setChecked(on);
    mw_icd->icd_uart->Uart_setSystemPorts(on);
}

void MainWindow::mw_addSerialPorts(const QStringList &locations)
{
    SystemUartPort::setExtraPorts(locations);
}

void MainWindow::mw_setReconnect(bool on)
{
    mw_reconnectAction->setChecked(on);
    if (!on) {
        // What went away stays closed, even if it comes back later.
        mw_icd->icd_uart->Uart_forgetLost();
        mw_icd->icd_spi->spi_forgetLost();
    }
}

void MainWindow::mw_setDeviceWatch(bool on)
{
    // Queued: the failed call's handler finishes (and shows its box) first.
    if (on) {
        connect(mw_icd->icd_uart, &DRV_Uart::Uart_ioFailed, this, &MainWindow::mw_checkDevices,
            Qt::QueuedConnection);
        mw_deviceWatch->start();
    } else {
        disconnect(mw_icd->icd_uart, &DRV_Uart::Uart_ioFailed, this, &MainWindow::mw_checkDevices);
        mw_deviceWatch->stop();
    }
}

void MainWindow::mw_showUartPattern(bool open)
{
    ui->comboBox_uartDevList->setEnabled(!open);
    ui->pushButton_uartCloseDev->setEnabled(open);
    ui->pushButton_uartOpenDev->setEnabled(!open);
    ui->pushButton_uartSetPara->setEnabled(open);
}

void MainWindow::mw_showSpiPattern(bool open)
{
    ui->comboBox_spiDevList->setEnabled(!open);
    ui->pushButton_spiCloseDev->setEnabled(open);
    ui->pushButton_spiOpenDev->setEnabled(!open);
}

void MainWindow::mw_checkDevices()
{
    DRV_Uart *uart = mw_icd->icd_uart;
    DRV_Spi *spi = mw_icd->icd_spi;
    const bool reconnect = mw_reconnectAction->isChecked();
    bool changed = false;
    if (uart->devOpened && !uart->Uart_isPresent()) {
        uart->Uart_markLost();
        if (!reconnect)
            uart->Uart_forgetLost();
        mw_showUartPattern(false);
        changed = true;
    }
    if (spi->devOpened && !spi->spi_isPresent()) {
        spi->spi_markLost();
        if (!reconnect)
            spi->spi_forgetLost();
        mw_showSpiPattern(false);
        changed = true;
    }
    if (reconnect) {
        // The UART first: the SPI side of the same bridge then opens beside it.
        if (uart->Uart_isLost() && uart->Uart_reopen()) {
            mw_showUartPattern(true);
            changed = true;
        }
        if (spi->spi_isLost() && spi->spi_reopen()) {
            mw_showSpiPattern(true);
            changed = true;
        }
    }
    if (changed)
        mw_refreshStatus();
}
