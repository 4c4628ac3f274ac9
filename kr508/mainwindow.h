#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "app_icd.h"

#include <spibridge/spiapi.h>

#include <QByteArray>
#include <QMainWindow>
#include <QSize>
#include <QVariantMap>

class QMenu;
class QSettings;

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

    // Remembered settings (mainwindow_settings.cpp): the line and SPI parameters, the register
    // fields, the selectors, the code table and the geometry. A window starts from the form's
    // defaults; restoring takes each stored value that is usable and logs one line for each
    // one that is not, which keeps its default.
    void mw_restoreSettings(QSettings &settings);
    void mw_saveSettings(QSettings &settings) const;
    // Saves into settings, which must outlive the window, whenever the window is closed.
    void mw_saveSettingsOnClose(QSettings *settings);
    void mw_restoreDefaults();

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
    void mw_createMenus();
    void mw_initSettings();
    void mw_createSettingsMenu(QMenu *menu);
    QVariantMap mw_formValues() const;
    // Takes each value of values in turn; one that does not fit its widget leaves the form's
    // default there and is logged, with source naming where it came from.
    void mw_applyFormValues(const QVariantMap &values, const QString &source);
    bool mw_applyCodes(const QVariant &value);
    // The modal "ERROR" question box (Yes/No, Yes default); the answer is not used.
    void mw_showError(const QString &text);

    APP_Icd *mw_icd;
    QByteArray mw_regReadData;
    SpiApi mw_spiApi;
    ParsedData mw_regValues;
    Ui::MainWindow *ui;
    // The form as built, before anything was restored: what "restore defaults" goes back to.
    QVariantMap mw_formDefaults;
    QSize mw_defaultSize;
};

#endif
