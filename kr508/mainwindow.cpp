#include "mainwindow.h"

#include "loghandler.h"
#include "logpane.h"
#include "session.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QUndoStack>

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
    // Queued: a line may be sent from any thread, and it must never re-enter a handler that
    // is still running; it shows up when the event loop next runs, with the others of its pass.
    // The pane keeps the newest lines only; the log file of the run keeps them all.
    connect(LogHandler::log_instance(), &LogHandler::log_messageLogged,
        new LogPane(ui->plainTextEdit_logOutput), &LogPane::log_queueLine, Qt::QueuedConnection);

    mw_icd = new APP_Icd(this);
    mw_icd->ICD_init();
    mw_session = new kr508::Session(mw_icd, this);
    mw_session->setRecordRequired(false);

    mw_initVoltagePanel();
    mw_initTableTools();
    mw_initView();

    QStringList channels;
    channels.reserve(APP_Icd::kRows * APP_Icd::kColumns);
    for (int channel = 1; channel <= APP_Icd::kRows * APP_Icd::kColumns; ++channel)
        channels << QString::number(channel);
    ui->comboBox_icdDacCh->addItems(channels);
    ui->comboBox_icdDacCh->setCurrentIndex(0);

    mw_initReconnect();
    mw_createMenus();
    mw_initSettings();
}

// The widgets, the actions and the command service are children of the window and go with the
// base class; only the form object is ours to delete.
MainWindow::~MainWindow()
{
    // A cell editor still open stores its text as the widgets go, and the cell handler must not
    // run on a window that is half destroyed.
    disconnect(ui->tableWidget_volInput, nullptr, this, nullptr);
    // The undo stack empties itself as it goes and tells the entries it no longer holds a step.
    disconnect(mw_tableUndo, nullptr, this, nullptr);
    delete ui;
}

void MainWindow::mw_createMenus()
{
    QMenu *mainMenu = ui->menubar->addMenu(tr("菜单(&M)"));
    // One menu, a group an area: the table, the view, the serial switches, the settings.
    mw_createTableMenu(mainMenu);
    mainMenu->addSeparator();
    mw_createViewMenu(mainMenu);
    mainMenu->addSeparator();
    mw_createSerialMenu(mainMenu);
    mainMenu->addSeparator();
    mw_createSettingsMenu(mainMenu);
    QMenu *helpMenu = ui->menubar->addMenu(tr("帮助(&H)"));

    auto *versionAction = new QAction(tr("版本信息(&V)"), this);
    helpMenu->addAction(versionAction);
    connect(versionAction, &QAction::triggered, this, &MainWindow::mw_showVersionInfo);

    auto *manualAction = new QAction(tr("使用说明(&M)"), this);
    helpMenu->addAction(manualAction);
    connect(manualAction, &QAction::triggered, this, &MainWindow::mw_showUserManual);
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

void MainWindow::mw_showError(const QString &text)
{
    ++mw_errorsShown;
    QMessageBox::question(
        this, tr("ERROR"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
}
