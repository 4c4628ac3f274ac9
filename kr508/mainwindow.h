#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "app_icd.h"

#include <QByteArray>
#include <QMainWindow>
#include <QStringList>
#include <QVector>
#include <functional>
#include <spibridge/spiapi.h>

namespace kr508 {
class Session;
}

class AreaLayout;
class FormSettings;
class LogView;
class QAction;
class QMenu;
class QSettings;
class QUndoStack;
class ReadbackPane;
class RegisterMap;
class Reconnect;
class RemoteControl;
class ChannelGuard;
class PresetMenu;
class StatusView;
class TableTools;
class UserGuide;

namespace Ui {
class MainWindow;
}
class FrameView;
class QLabel;
class QMenu;
class ScrollingColumn;

// The operator window: the SPI and serial device panels, the register panel, the voltage table
// and the log pane. Each handler runs to completion on the GUI thread and reports its own
// failures (boxes titled "ERROR", log lines).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static const char *const kHostVersion; // "V1.0"
    static const char *const kModifyDate; // "25/06/20"
    static const char *const kIcdVersion; // "V1.6"
    static const char *const kAuthor; // "KR508 开发组"
    // Between a register read request and reading the reply.
    static constexpr unsigned kRegReplyWaitMs = icd::kRegReplyWaitMs;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The board's session the window's handlers go through (owned by the window, on its command
    // service): for the window's areas and for tests that set up its driver.
    kr508::Session *mw_boardSession() const { return mw_session; }

    void mw_onCellChanged(int row, int column);
    // The cell text check of the voltage table: true, with *code set, when text is a decimal
    // number (optional sign) from 0 to 1023; false and *code untouched otherwise.
    static bool mw_parseCode(const QString &text, int *code);

    // Table tools (TableTools).
    // The 256 codes of the command service's table, index row * 16 + column.
    QVector<int> mw_tableCodes() const;
    // The one way in for a whole new table (import, paste, fill, restored settings, defaults):
    // codes holds 256 codes in table order. Every cell whose code changes is shown in plain
    // decimal and stored in the service, as an edit would, without running the cell handler;
    // the change is one undo step named what, and one log line names it and counts the changed
    // cells. False, with *error set and nothing changed, when codes is not 256 codes of 0..1023.
    bool mw_applyCodes(const QVector<int> &codes, const QString &what, QString *error = nullptr);
    // A step's name in the language of the moment it is shown, from a text marked with
    // QT_TR_NOOP (a literal: it is kept, not copied) and its arguments.
    using StepName = std::function<QString()>;
    bool mw_applyCodes(const QVector<int> &codes, const StepName &what, QString *error = nullptr);
    static StepName mw_stepName(const char *source, const QStringList &arguments);
    // Import from and export to a codes file; a failure shows the "ERROR" box.
    bool mw_importCodes(const QString &path);
    bool mw_exportCodes(const QString &path);
    // The selection's bounding rectangle to the clipboard as tab-separated rows.
    void mw_copySelection();
    // The clipboard's rectangle into the table from the selection's top-left cell; a single
    // value fills the whole selection. Refused with the "ERROR" box, nothing changed, when a
    // value breaks the cell rule or the rectangle does not fit.
    bool mw_pasteClipboard();
    // Every selected cell (the current one without a selection) set to text's code.
    bool mw_fillSelection(const QString &text);
    void mw_setHeatMap(bool on);
    QUndoStack *mw_tableUndoStack() const;
    // View (mainwindow_view.cpp, StatusView, LogView): status bar, log pane, language, frame view.
    // Shows the state of both sides and the recording file; the device handlers refresh it.
    void mw_refreshStatus();
    // "zh" or "en"; applies at once and is remembered. False, nothing changed, for anything else.
    bool mw_setLanguage(const QString &language);
    // The log pane's context menu, owned by the caller.
    QMenu *mw_createLogMenu();
    // Writes the lines logged in this run (the run's log file) as they were logged; false with
    // a box titled "ERROR" when it cannot.
    bool mw_saveLog(const QString &path);
    // Asks where "save as…" writes the log; empty for cancel. A file dialog unless replaced.
    std::function<QString()> mw_askLogPath;
    ScrollingColumn *mw_scrollingColumn() const { return mw_column; }
    // The areas in one column or two (AreaLayout), and the empty place below the voltage
    // table for a readback pane.
    AreaLayout *mw_areaLayout() const { return mw_layout; }
    QWidget *mw_readbackArea() const;
    // The frame view, created on first use; null before.
    FrameView *mw_frameViewer() const { return mw_frameView; }
    // The window's areas, each an object of its own (kr508/controllers/).
    TableTools *mw_tableTools() const { return mw_tools; }
    // The channel map on the table and the session's gate, the ramps in the status bar.
    ChannelGuard *mw_channelGuard() const { return mw_guard; }
    PresetMenu *mw_presetMenu() const { return mw_presets; }
    StatusView *mw_statusView() const { return mw_status; }
    LogView *mw_logView() const { return mw_log; }
    Reconnect *mw_reconnect() const { return mw_reconnector; }
    // The window as the instrument server (RemoteControl): the switch "远程控制".
    RemoteControl *mw_remoteControl() const { return mw_remote; }
    FormSettings *mw_formSettings() const { return mw_form; }
    // Help's "用户指南": the guide in the current language, not modal; built on first use.
    UserGuide *mw_showUserGuide();
    // The readback pane in the readback area, made the first time the view menu shows it;
    // null before.
    ReadbackPane *mw_readbackPane() const { return mw_readback; }
    void mw_showReadback(bool on);
    // The one settings store of every area: the switches, the heat map, the language, the
    // folders are remembered in it as the operator changes them. Null (the default): nothing is
    // remembered. It must outlive the window.
    void mw_useSettings(QSettings *settings);
    // Reconnecting and the system's serial ports (Reconnect). A window starts with neither the
    // watch nor the system ports; main() restores the operator's switches (saved as the
    // operator changes them) and starts the watch with this.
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
    // Remembered settings (FormSettings): the line and SPI parameters, the register fields, the
    // selectors, the code table and the geometry. A window starts from the form's defaults;
    // restoring takes each stored value that is usable and logs one line for each one that is
    // not, which keeps its default.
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

protected:
    // A ramp ends as the window closes, after its frame in flight: another window left open (the
    // frame view) keeps the program running, and the ramp would go on unseen.
    void closeEvent(QCloseEvent *event) override;

private:
    void mw_initVoltagePanel();
    // The cell handler's own work, below the undo bookkeeping of mw_onCellChanged.
    void mw_checkCell(int row, int column);
    void mw_showUartPattern(bool open);
    void mw_showSpiPattern(bool open);
    void mw_createMenus();
    void mw_initAreas();
    void mw_createSettingsMenu(QMenu *menu);
    void mw_createCommandMenu(QMenu *parent);
    // Undo bookkeeping of an operator's edit, once the outermost cell handler has returned.
    void mw_recordCellEdit(const QVector<int> &before, int row, int column);
    void mw_focusCell(int row, int column);
    // The modal "ERROR" question box (Yes/No, Yes default); the answer is not used. The text
    // is also a problem in the status bar.
    void mw_showError(const QString &text);
    void mw_initView();
    void mw_createViewMenu(QMenu *menu);
    void mw_fitTable();
    void mw_retranslateView();
    void mw_translateSubGroups();
    void mw_showRegisterFields();
public slots:
    void mw_showFrameView();
    // Opens the frame view on one recording file (KR508 --view FILE); false when it cannot be
    // read, with the reason in the view.
    bool mw_viewRecording(const QString &path);

private:
    void mw_createFrameView();
    APP_Icd *mw_icd;
    // The board's session on mw_icd: the fixed handlers open, send, configure, read and close
    // through it. Sends without a recording file, as the window always has.
    kr508::Session *mw_session = nullptr;
    QByteArray mw_regReadData;
    SpiApi mw_spiApi;
    ParsedData mw_regValues;
    Ui::MainWindow *ui;
    TableTools *mw_tools = nullptr;
    ChannelGuard *mw_guard = nullptr;
    PresetMenu *mw_presets = nullptr;
    StatusView *mw_status = nullptr;
    LogView *mw_log = nullptr;
    Reconnect *mw_reconnector = nullptr;
    RemoteControl *mw_remote = nullptr;
    FormSettings *mw_form = nullptr;
    ReadbackPane *mw_readback = nullptr;
    RegisterMap *mw_registerMap = nullptr;
    QAction *mw_readbackAction = nullptr;
    QSettings *mw_settings = nullptr;
    int mw_cellDepth = 0; // nesting of mw_onCellChanged
    bool mw_filling = false; // a same-value fill is running
    ScrollingColumn *mw_column = nullptr;
    AreaLayout *mw_layout = nullptr;
    FrameView *mw_frameView = nullptr;
    UserGuide *mw_guide = nullptr;
    QStringList mw_recordFiles; // this session's, oldest first
    int mw_errorsShown = 0; // boxes titled "ERROR" so far
    int mw_errorsBefore = 0; // ... when the button being pressed went down
    int mw_problemsAtPress = -1; // problems listed when a button went down; -1 between presses
};

#endif
