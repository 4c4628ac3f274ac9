#include "mainwindow.h"

#include "channelguard.h"
#include "commandkeys.h"
#include "formsettings.h"
#include "language.h"
#include "loghandler.h"
#include "logpane.h"
#include "logview.h"
#include "presetmenu.h"
#include "readbackpane.h"
#include "reconnect.h"
#include "registermap.h"
#include "remotecontrol.h"
#include "session.h"
#include "settingsfile.h"
#include "shortcuts.h"
#include "statusview.h"
#include "tabletools.h"
#include "ui_mainwindow.h"
#include "userguide.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTableWidget>
#include <QUndoStack>
#include <utility>

const char *const MainWindow::kHostVersion = "V1.0";
const char *const MainWindow::kModifyDate = "25/06/20";
const char *const MainWindow::kIcdVersion = "V1.6";
// A name, but one the English reader should be able to read as well.
const char *const MainWindow::kAuthor = QT_TRANSLATE_NOOP("MainWindow", "KR508 开发组");

// The order below matters: the log pane must exist before the handler is pointed at it, and the
// command service logs from its first call on, so it comes after the log routing.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , mw_icd(nullptr)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    // The translated text carries no placeholders, so the version and the date are appended
    // rather than handed to arg().
    setWindowTitle(QStringLiteral("%1 %2 %3")
                       .arg(tr("KR508控制软件 使用说明打开帮助->使用说明"),
                           QString::fromLatin1(kHostVersion), QString::fromLatin1(kModifyDate)));

    LogHandler::log_install(ui->plainTextEdit_logOutput);
    // Read only: Tab goes on to the next control instead of staying in the pane.
    ui->plainTextEdit_logOutput->setTabChangesFocus(true);
    // Queued: a line may be sent from any thread, and it must never re-enter a handler that
    // is still running; it shows up when the event loop next runs, with the others of its pass.
    // The pane keeps the newest lines only; the log file of the run keeps them all.
    auto *logPane = new LogPane(ui->plainTextEdit_logOutput);
    connect(LogHandler::log_instance(), &LogHandler::log_messageLogged, logPane,
        &LogPane::log_queueLine, Qt::QueuedConnection);
    // A readback poll's lines only while the operator asks for them; the pane counts samples.
    connect(
        LogHandler::log_instance(), &LogHandler::log_routineLogged, logPane,
        [this, logPane](const QString &line) {
            if (mw_log && mw_log->showsRoutine())
                logPane->log_queueLine(line);
        },
        Qt::QueuedConnection);

    mw_icd = new APP_Icd(this);
    mw_icd->ICD_init();
    mw_session = new kr508::Session(mw_icd, this);
    mw_session->setRecordRequired(false);

    mw_initVoltagePanel();
    mw_initAreas();

    QStringList channels;
    channels.reserve(icd::kRows * icd::kColumns);
    for (int channel = 1; channel <= icd::kRows * icd::kColumns; ++channel)
        channels << QString::number(channel);
    ui->comboBox_icdDacCh->addItems(channels);
    ui->comboBox_icdDacCh->setCurrentIndex(0);

    mw_createMenus();
    // Last: the form as it stands now, channel list included, is what "restore defaults" takes.
    mw_form = new FormSettings(this, mw_icd, mw_tools, this);
}

// The widgets, the actions and the command service are children of the window and go with the
// base class; only the form object is ours to delete.
MainWindow::~MainWindow()
{
    // A cell editor still open stores its text as the widgets go, and the cell handler must not
    // run on a window that is half destroyed.
    disconnect(ui->tableWidget_volInput, nullptr, this, nullptr);
    // A ramp stops after its frame in flight and says where each channel stands; the table
    // goes with the window.
    mw_guard->rampStoppedAt = nullptr;
    if (mw_session->rampActive())
        mw_session->queue().requestStop();
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (mw_session->rampActive())
        mw_session->queue().requestStop();
    QMainWindow::closeEvent(event);
}

void MainWindow::mw_createMenus()
{
    QMenu *mainMenu = ui->menubar->addMenu(tr("菜单(&M)"));
    // One menu, a group an area: the commands, the table, the view, the serial switches, the
    // settings.
    mw_createCommandMenu(mainMenu);
    mainMenu->addSeparator();
    mw_tools->addMenuEntries(mainMenu);
    mw_guard->addMenuEntries(mainMenu);
    mainMenu->addSeparator();
    mw_createViewMenu(mainMenu);
    mainMenu->addSeparator();
    mw_reconnector->addMenuEntries(mainMenu);
    mainMenu->addSeparator();
    mw_remote->addMenuEntries(mainMenu);
    mainMenu->addSeparator();
    mw_createSettingsMenu(mainMenu);
    mw_presets->addMenu(ui->menubar);
    QMenu *helpMenu = ui->menubar->addMenu(tr("帮助(&H)"));

    auto *versionAction = new QAction(tr("版本信息(&V)"), this);
    helpMenu->addAction(versionAction);
    connect(versionAction, &QAction::triggered, this, &MainWindow::mw_showVersionInfo);

    auto *manualAction = new QAction(tr("使用说明(&M)"), this);
    helpMenu->addAction(manualAction);
    connect(manualAction, &QAction::triggered, this, &MainWindow::mw_showUserManual);

    // Beyond the short manual: the whole guide, the one the package installs.
    auto *guideAction = new QAction(tr("用户指南(&G)"), this);
    guideAction->setObjectName(QStringLiteral("action_userGuide"));
    helpMenu->addAction(guideAction);
    connect(guideAction, &QAction::triggered, this, &MainWindow::mw_showUserGuide);
}

// The buttons' commands by key; the buttons keep their own texts.
void MainWindow::mw_createCommandMenu(QMenu *parent)
{
    QMenu *menu = parent->addMenu(tr("操作(&O)"));
    menu->setObjectName(QStringLiteral("menu_commands"));
    auto *keys = new CommandKeys(mw_session, this);
    keys->beforeClick = [this] { mw_tools->commitEdit(); };
    keys->addButton(menu, ui->pushButton_icdSendVolCMD, tr("发送电压命令(&S)"), Shortcuts::send(),
        "action_sendVoltage");
    keys->addStopRamp(menu, Shortcuts::stopRamp());
    menu->addSeparator();
    keys->addButton(menu, ui->pushButton_uartOpenDev, tr("打开串口设备(&U)"), Shortcuts::openUart(),
        "action_openUart");
    keys->addButton(menu, ui->pushButton_uartCloseDev, tr("关闭串口设备(&C)"),
        Shortcuts::closeUart(), "action_closeUart");
    keys->addButton(menu, ui->pushButton_spiOpenDev, tr("打开SPI设备(&P)"), Shortcuts::openSpi(),
        "action_openSpi");
    keys->addButton(menu, ui->pushButton_spiCloseDev, tr("关闭SPI设备(&L)"), Shortcuts::closeSpi(),
        "action_closeSpi");
    keys->addButton(
        menu, ui->pushButton_spiInit, tr("初始化SPI(&I)"), Shortcuts::initSpi(), "action_initSpi");
    menu->addSeparator();
    keys->addButton(menu, ui->pushButton_icdRegConfig, tr("配置寄存器(&W)"),
        Shortcuts::writeRegisters(), "action_writeRegisters");
    keys->addButton(menu, ui->pushButton_icdRegRead, tr("回读寄存器(&R)"),
        Shortcuts::readRegisters(), "action_readRegisters");
}

void MainWindow::mw_showVersionInfo()
{
    const QString text = tr("上位机版本：%1\n").arg(QString::fromLatin1(kHostVersion))
        + tr("修改时间:%1\n").arg(QString::fromLatin1(kModifyDate))
        + tr("ICD协议版本:%1\n").arg(QString::fromLatin1(kIcdVersion)) + tr("作者：") + tr(kAuthor)
        + QLatin1Char('\n');
    QMessageBox::information(this, tr("版本信息"), text, QMessageBox::Ok);
}

// One translation unit per paragraph, so a translation can replace one without the others.
void MainWindow::mw_showUserManual()
{
    const QString text
        = tr("1. 打开设备:点击刷新设备列表,搜索串口/SPI设备,选择设备后，点击打开设备\n")
        + tr("2. 配置通信:配置串口/SPI通信协议相关的参数，点击初始化SPI/串口参数配置\n")
        + tr("3. 寄存器配置和电压配置(以下操作并非都需操作，视情况配置):\n")
        + tr("3.1 寄存器配置：\n")
        + tr("在寄存器配置以及回读区配置相关的属性后，点击寄存器配置按钮进行配置，"
             "如需查看是否配置成功，配置完后等待一秒，"
             "点击寄存器回读按钮，寄存器值将显示至文本框\n")
        + tr("3.2 电压配置:\n") + tr("3.2.1 命令选择:选择需要配置的方式 \n")
        + tr("3.2.2 分组和子分组选择:选择需要配置的分组和子分组，注:当命令选择异值配置时，"
             "分组只能选择单个DAC! \n")
        + tr("3.2.3 输入电压：在16X16的表格内输入所需要配置的电压对应的数字量，范围为0-1023，"
             "通道数按照从左到右，从上到下依次排布,注：当命令选择同值配置时，只需输入一个电压值，"
             "按回车后自动填充所有的数据  \n")
        + tr("3.2.4 设置电压：点击发送电压命令按钮，将把电压相关数据发送至下位机，"
             "此时日志输出窗口将输出相关日志信息  \n");
    QMessageBox::information(this, tr("使用说明"), text, QMessageBox::Ok);
}

UserGuide *MainWindow::mw_showUserGuide()
{
    if (!mw_guide)
        mw_guide = new UserGuide(this);
    mw_guide->showLanguage(Language::current());
    mw_guide->show();
    mw_guide->raise();
    return mw_guide;
}

void MainWindow::mw_showError(const QString &text)
{
    ++mw_errorsShown;
    // Once in the problem list: a fault the session already reported during this press is not
    // added again as the box's text.
    if (mw_status && (mw_problemsAtPress < 0 || mw_status->problems().size() <= mw_problemsAtPress))
        mw_status->addProblem(QString(), text);
    QMessageBox::question(
        this, tr("ERROR"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
}

// Each area is an object of its own, given the widgets and the core objects it needs; the
// window only wires them to the form and to each other.
void MainWindow::mw_initAreas()
{
    const auto showError = [this](const QString &text) { mw_showError(text); };
    mw_tools = new TableTools(ui->tableWidget_volInput, mw_icd, showError, this);
    mw_guard = new ChannelGuard(ui->tableWidget_volInput, mw_session, showError, this);
    // In the same-value mode an import, paste or fill sets every cell, as a typed code does.
    mw_tools->vetCodes
        = [this](QVector<int> *codes, const QVector<int> &before, bool byOperator, QString *why) {
              return mw_guard->vetCodes(
                  codes, before, byOperator && ui->comboBox_icdCmd->currentIndex() == 1, why);
          };
    mw_initView();
    // What a table change did, where the operator looks for outcomes.
    mw_tools->succeeded = [this](const QString &line) { mw_status->showSuccess(line); };
    mw_guard->addStatusWidgets(ui->statusbar);
    mw_guard->mapChanged = [this] {
        if (mw_readback)
            mw_readback->showMapChanged();
    };
    // After a stopped ramp the table shows what the board holds; the target is one undo away.
    mw_guard->rampStoppedAt = [this](const kr508::Codes &held) {
        const QVector<int> codes(held.begin(), held.end());
        if (codes == mw_tools->codes())
            return;
        // The stop's own message stays the outcome shown: the table change is its consequence.
        const auto said = std::exchange(mw_tools->succeeded, {});
        mw_tools->applyCodes(codes, TableTools::stepName(QT_TR_NOOP("渐变停止处"), {}));
        mw_tools->succeeded = said;
    };
    mw_reconnector = new Reconnect(
        mw_session, [this](bool open) { mw_showUartPattern(open); },
        [this](bool open) { mw_showSpiPattern(open); }, this);
    mw_reconnector->changed = [this] { mw_refreshStatus(); };
    // What a client's command put on the board shows in the table as a step of its own.
    mw_remote = new RemoteControl(
        mw_session, ui->statusbar,
        [this](const QVector<int> &codes, const QString &command) {
            mw_tools->applyCodes(
                codes, TableTools::stepName(QT_TR_NOOP("远程命令 %1"), { command }));
        },
        [this](const QString &text) { mw_status->addProblem(tr("远程控制"), text); }, this);
    // A client's refused command is the client's problem, not the operator's.
    mw_status->faultClient = [this] { return mw_remote->activeClient(); };
    mw_reconnector->noticed = [this](const QString &side, bool back) {
        // The UART's loss is the session's fault to report; the SPI side reports none.
        if (back)
            mw_status->showSuccess([side] { return tr("%1 已重新连接").arg(side); });
        else if (side != QLatin1String("UART"))
            mw_status->addProblem(tr("设备断开"), tr("%1 设备已断开").arg(side));
    };
    // A preset applied shows in the table as a step of its own, then ramps through the gate.
    mw_presets = new PresetMenu(
        this, mw_session, showError,
        [this](const QVector<int> &codes, const QString &name) {
            mw_tools->applyCodes(codes, TableTools::stepName(QT_TR_NOOP("应用预设 %1"), { name }));
        },
        this);
    // From the start, so the map knows what was configured before the pane is first shown.
    mw_registerMap = new RegisterMap(mw_session, this, this);
}

void MainWindow::mw_useSettings(QSettings *settings)
{
    // A file that cannot be decoded is not written to either; the settings reader reports it.
    mw_settings = settings && settingsDecodable(*settings) ? settings : nullptr;
    mw_tools->setSettings(settings);
    mw_guard->setSettings(mw_settings);
    mw_reconnector->setSettings(settings);
    mw_remote->setSettings(settings);
}

void MainWindow::mw_createSettingsMenu(QMenu *menu)
{
    auto *defaults = new QAction(tr("恢复默认设置(&D)"), this);
    defaults->setObjectName(QStringLiteral("action_restoreDefaults"));
    menu->addAction(defaults);
    connect(defaults, &QAction::triggered, this, &MainWindow::mw_restoreDefaults);
}

QVector<int> MainWindow::mw_tableCodes() const
{
    return mw_tools->codes();
}

bool MainWindow::mw_applyCodes(const QVector<int> &codes, const QString &what, QString *error)
{
    return mw_tools->applyCodes(codes, StepName([what] { return what; }), error);
}

bool MainWindow::mw_applyCodes(const QVector<int> &codes, const StepName &what, QString *error)
{
    return mw_tools->applyCodes(codes, what, error);
}

MainWindow::StepName MainWindow::mw_stepName(const char *source, const QStringList &arguments)
{
    return TableTools::stepName(source, arguments);
}

bool MainWindow::mw_importCodes(const QString &path)
{
    return mw_tools->importCodes(path);
}

bool MainWindow::mw_exportCodes(const QString &path)
{
    return mw_tools->exportCodes(path);
}

void MainWindow::mw_copySelection()
{
    mw_tools->copySelection();
}

bool MainWindow::mw_pasteClipboard()
{
    return mw_tools->pasteClipboard();
}

bool MainWindow::mw_fillSelection(const QString &text)
{
    return mw_tools->fillSelection(text);
}

void MainWindow::mw_setHeatMap(bool on)
{
    mw_tools->setHeatMap(on);
}

QUndoStack *MainWindow::mw_tableUndoStack() const
{
    return mw_tools->undoStack();
}

void MainWindow::mw_recordCellEdit(const QVector<int> &before, int row, int column)
{
    mw_tools->recordCellEdit(before, row, column);
}

void MainWindow::mw_focusCell(int row, int column)
{
    QTableWidget *table = ui->tableWidget_volInput;
    table->setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
    table->setFocus(Qt::OtherFocusReason);
}

void MainWindow::mw_restoreSerialSwitches(bool systemPortsFlag)
{
    mw_reconnector->restoreSwitches(systemPortsFlag);
}

void MainWindow::mw_setDeviceWatch(bool on)
{
    mw_reconnector->setDeviceWatch(on);
}

void MainWindow::mw_checkDevices()
{
    mw_reconnector->checkDevices();
}

void MainWindow::mw_setSystemPorts(bool on)
{
    mw_reconnector->setSystemPorts(on);
}

void MainWindow::mw_addSerialPorts(const QStringList &locations)
{
    mw_reconnector->addSerialPorts(locations);
}

void MainWindow::mw_setReconnect(bool on)
{
    mw_reconnector->setReconnect(on);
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

void MainWindow::mw_restoreSettings(QSettings &settings)
{
    mw_form->restore(settings);
}

void MainWindow::mw_saveSettings(QSettings &settings) const
{
    mw_form->save(settings);
}

void MainWindow::mw_saveSettingsOnClose(QSettings *settings)
{
    mw_form->saveOnClose(settings);
}

void MainWindow::mw_restoreDefaults()
{
    mw_form->restoreDefaults();
}
