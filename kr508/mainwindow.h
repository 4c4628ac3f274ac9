#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "app_icd.h"

#include <spibridge/spiapi.h>

#include <QByteArray>
#include <QMainWindow>
#include <QStringList>

class QAction;
class QMenu;
class QTimer;

namespace Ui {
class MainWindow;
}

// The operator window: the SPI and serial device panels, the register panel, the voltage table
// and the log pane. Each handler runs to completion on the GUI thread and reports its own
// failures (boxes titled "ERROR", log lines).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static const char *const kHostVersion; // "V1.0"
    static const char *const kModifyDate;  // "25/06/20"
    static const char *const kIcdVersion;  // "V1.6"
    static const char *const kAuthor;      // "KR508 开发组"
    // Between a register read request and reading the reply.
    static constexpr unsigned kRegReplyWaitMs = 10;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void mw_onCellChanged(int row, int column);
    // The cell text check of the voltage table: true, with *code set, when text is a decimal
    // number (optional sign) from 0 to 1023; false and *code untouched otherwise.
    static bool mw_parseCode(const QString &text, int *code);

    // Reconnecting and the system's serial ports (mainwindow_reconnect.cpp). A window starts with
    // neither the watch nor the system ports; main() restores the operator's switches (saved as
    // the operator changes them) and starts the watch with this.
    void mw_restoreSerialSwitches(bool systemPortsFlag);
    // The once-a-second check of the open devices, and the check after a failed write or read.
    void mw_setDeviceWatch(bool on);
    // One round of the watch: a device gone shows the closed pattern; a lost device back under
    // its device path is reopened when reconnecting is on.
    void mw_checkDevices();
    void mw_setSystemPorts(bool on);
    // Ports named on the command line (a pseudo-terminal such as kr508-board's), listed after
    // the system's own when the system ports are on.
    void mw_addSerialPorts(const QStringList &locations);
    void mw_setReconnect(bool on);

private slots:
    // Serial device panel (mainwindow_devices.cpp).
    void on_pushButton_uartRefreshDev_clicked();
    void on_pushButton_uartOpenDev_clicked();
    void on_pushButton_uartCloseDev_clicked();
    void on_pushButton_uartSetPara_clicked();
    // SPI device panel (mainwindow_devices.cpp).
    void on_pushButton_spiRefreshDev_clicked();
    void on_pushButton_spiOpenDev_clicked();
    void on_pushButton_spiCloseDev_clicked();
    void on_pushButton_spiInit_clicked();
    // Voltage panel (mainwindow_voltage.cpp).
    void on_comboBox_icdGroup_currentIndexChanged(int index);
    void on_pushButton_icdSendVolCMD_clicked();
    // Register panel (mainwindow_registers.cpp).
    void on_pushButton_icdRegConfig_clicked();
    // Help menu (mainwindow.cpp).
    void mw_showVersionInfo();
    void mw_showUserManual();
    // Register panel, the read (mainwindow_registers.cpp).
    void on_pushButton_icdRegRead_clicked();

private:
    void mw_initVoltagePanel();
    void mw_initReconnect();
    void mw_createSerialMenu(QMenu *menu);
    void mw_showUartPattern(bool open);
    void mw_showSpiPattern(bool open);
    void mw_createMenus();
    // The modal "ERROR" question box (Yes/No, Yes default); the answer is not used.
    void mw_showError(const QString &text);

    APP_Icd *mw_icd;
    QByteArray mw_regReadData;
    SpiApi mw_spiApi;
    ParsedData mw_regValues;
    QTimer *mw_deviceWatch = nullptr;
    QAction *mw_systemPortsAction = nullptr;
    QAction *mw_reconnectAction = nullptr;
    Ui::MainWindow *ui;
};

#endif
