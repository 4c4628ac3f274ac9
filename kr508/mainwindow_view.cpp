// How the window presents itself: the areas in a column that grows, shrinks and scrolls, the
// code table sized from its font, the status bar, the log pane's menu, the decoded register
// fields, the language and the frame view.
#include "arealayout.h"
#include "channelguard.h"
#include "frameview.h"
#include "language.h"
#include "logview.h"
#include "mainwindow.h"
#include "readbackpane.h"
#include "registerview.h"
#include "remotecontrol.h"
#include "scrollingcolumn.h"
#include "statusview.h"
#include "tabletools.h"
#include "ui_mainwindow.h"
#include "userguide.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtMath>

namespace {

const char *const kLanguageKey = "view/language";

// The widest code the table holds; its column must show it whole.
const char kWidestCode[] = "1023";
// Rows the table keeps before the whole form scrolls; the others then scroll inside it.
constexpr int kLeastTableRows = 12;
// Lines the log pane keeps at any window size.
constexpr int kLeastLogLines = 10;

// Subgroup names come from the command service untranslated; listed here for the translation.
[[maybe_unused]] const char *const kSubGroupNames[] = {
    QT_TRANSLATE_NOOP("MainWindow", "A分组所有DAC"),
    QT_TRANSLATE_NOOP("MainWindow", "B分组所有DAC"),
    QT_TRANSLATE_NOOP("MainWindow", "OPA分组0"),
    QT_TRANSLATE_NOOP("MainWindow", "OPA分组1"),
    QT_TRANSLATE_NOOP("MainWindow", "OPA分组2"),
    QT_TRANSLATE_NOOP("MainWindow", "OPA分组3"),
    QT_TRANSLATE_NOOP("MainWindow", "OPA分组4"),
};

QString translated(const QString &source)
{
    return QCoreApplication::translate("MainWindow", source.toUtf8().constData());
}

// Every action of a menu bar with the menus below it.
void collectActions(const QList<QAction *> &actions, QList<QAction *> &into)
{
    for (QAction *action : actions) {
        into << action;
        if (QMenu *menu = action->menu())
            collectActions(menu->actions(), into);
    }
}

} // namespace

void MainWindow::mw_initView()
{
    mw_layout = new AreaLayout(ui->centralwidget,
        { ui->groupBox_3, ui->groupBox_2, ui->groupBox_5, ui->groupBox_4, ui->groupBox }, this);
    mw_column = mw_layout->column();
    // The heat map's key right under the table it explains.
    ui->verticalLayout_voltageArea->addWidget(mw_tools->addLegend(ui->groupBox_4));
    ui->verticalLayout_voltageArea->addWidget(mw_guard->addReasonRow(ui->groupBox_4));
    mw_fitTable();

    auto *pane = ui->plainTextEdit_logOutput;
    mw_log = new LogView(
        pane, [this](const QString &text) { mw_showError(text); }, this);
    mw_log->addToolRow(ui->verticalLayout_logArea);
    mw_layout->setLogLayout(ui->verticalLayout_logArea);
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pane, &QWidget::customContextMenuRequested, this, [this, pane](const QPoint &at) {
        QMenu *menu = mw_createLogMenu();
        menu->exec(pane->viewport()->mapToGlobal(at));
        delete menu;
    });
    mw_log->askPath = [this](bool logged) {
        return logged && mw_askLogPath ? mw_askLogPath() : mw_log->dialogPath(logged);
    };

    StatusView::Panel panel;
    panel.spiDevices = ui->comboBox_spiDevList;
    panel.spiMode = ui->comboBox_spiMode;
    panel.spiClock = ui->comboBox_spiFreq;
    panel.spiOrder = ui->comboBox_spiDataOrder;
    panel.uartDevices = ui->comboBox_uartDevList;
    panel.uartBaud = ui->comboBox_uartBps;
    panel.uartParity = ui->comboBox_uartVerify;
    panel.uartStop = ui->comboBox_uartStop;
    panel.uartData = ui->comboBox_uartData;
    mw_status = new StatusView(ui->statusbar, mw_session, panel, this);
    mw_status->follow(mw_session);
    // Every button of the form: what a press reported, it reports once.
    for (QPushButton *button : ui->centralwidget->findChildren<QPushButton *>()) {
        connect(button, &QPushButton::pressed, this,
            [this] { mw_problemsAtPress = mw_status->problems().size(); });
        // Connected after the form's own handlers: runs once the handler has returned.
        connect(button, &QPushButton::clicked, this, [this] { mw_problemsAtPress = -1; });
    }

    // Connected after the form's own handlers, so these run once a handler has done its work.
    const QList<QPair<QPushButton *, StatusView::Applied>> buttons = {
        { ui->pushButton_spiOpenDev, StatusView::Applied::SpiOpened },
        { ui->pushButton_spiCloseDev, StatusView::Applied::SpiClosed },
        { ui->pushButton_spiInit, StatusView::Applied::SpiInit },
        { ui->pushButton_uartOpenDev, StatusView::Applied::UartOpened },
        { ui->pushButton_uartCloseDev, StatusView::Applied::UartClosed },
        { ui->pushButton_uartSetPara, StatusView::Applied::UartLine },
    };
    for (const auto &button : buttons) {
        connect(button.first, &QPushButton::pressed, this,
            [this]() { mw_errorsBefore = mw_errorsShown; });
        const StatusView::Applied what = button.second;
        connect(button.first, &QPushButton::clicked, this,
            [this, what]() { mw_status->noteApplied(what, mw_errorsShown != mw_errorsBefore); });
    }
    connect(mw_icd, &APP_Icd::ICD_recordFileChanged, this, [this](const QString &path) {
        if (!mw_recordFiles.contains(path))
            mw_recordFiles << path;
        if (mw_frameView)
            mw_frameView->setSessionFiles(mw_recordFiles);
        mw_refreshStatus();
    });
    connect(
        ui->pushButton_icdRegRead, &QPushButton::clicked, this, &MainWindow::mw_showRegisterFields);
    connect(ui->comboBox_icdGroup, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &MainWindow::mw_translateSubGroups);
    mw_translateSubGroups();
    mw_refreshStatus();
}

// Column widths and row heights come from the font, never below the form's 40 and 25 pixels:
// a column must show "1023" whole at any font size.
void MainWindow::mw_fitTable()
{
    QTableWidget *table = ui->tableWidget_volInput;
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.font = table->font();
    option.fontMetrics = table->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = QString::fromLatin1(kWidestCode);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QSize cell
        = table->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), table);
    const int grid = table->showGrid() ? 1 : 0;
    const int width = qMax(table->horizontalHeader()->defaultSectionSize(), cell.width() + grid);
    const int height = qMax(table->verticalHeader()->defaultSectionSize(), cell.height() + grid);
    for (int c = 0; c < table->columnCount(); ++c)
        table->setColumnWidth(c, width);
    for (int r = 0; r < table->rowCount(); ++r)
        table->setRowHeight(r, height);

    const int frame = 2 * table->frameWidth();
    const int header = table->horizontalHeader()->sizeHint().height();
    const int whole = frame + header + height * table->rowCount();
    table->setMinimumHeight(frame + header + height * kLeastTableRows);
    table->setMaximumHeight(whole);
    // No wider than its columns either: beside it the area stays empty rather than the cells.
    table->setMaximumWidth(frame + table->verticalHeader()->sizeHint().width()
        + width * table->columnCount() + table->verticalScrollBar()->sizeHint().width());
    // Its columns and rows have fixed sizes, so its contents need measuring only once: measured
    // again on every edit, they would lay out and repaint the whole window each time.
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->groupBox_4->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto *pane = ui->plainTextEdit_logOutput;
    const int lines = pane->fontMetrics().lineSpacing() * kLeastLogLines;
    const int margins = 2 * (pane->frameWidth() + qCeil(pane->document()->documentMargin()));
    pane->setMinimumHeight(lines + margins);
    // Its own preferred height would compete with the table's rows; it has its minimum and
    // takes whatever the table leaves.
    pane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
}

void MainWindow::mw_refreshStatus()
{
    if (mw_status)
        mw_status->refresh();
}

QMenu *MainWindow::mw_createLogMenu()
{
    return mw_log->createMenu();
}

bool MainWindow::mw_saveLog(const QString &path)
{
    return mw_log->saveLog(path);
}

// The reply as decoded, beside the bytes the label shows; the label keeps its own text.
void MainWindow::mw_showRegisterFields()
{
    RegisterView::showFields(ui->label_icdRegRead, mw_regReadData, mw_regValues);
}

void MainWindow::mw_translateSubGroups()
{
    const QStringList sources = mw_icd->icd_groupMap.value(ui->comboBox_icdGroup->currentIndex());
    QComboBox *list = ui->comboBox_icdSubGroup;
    for (int i = 0; i < list->count() && i < sources.size(); ++i)
        list->setItemText(i, translated(sources.at(i)));
}

void MainWindow::mw_createViewMenu(QMenu *menu)
{
    QMenu *languages = menu->addMenu(tr("语言(&L)"));
    auto *group = new QActionGroup(this);
    const QList<QPair<const char *, QString>> choices = {
        { Language::kChinese, QStringLiteral("中文") },
        { Language::kEnglish, QStringLiteral("English") },
    };
    for (const auto &choice : choices) {
        QAction *action = languages->addAction(choice.second);
        action->setObjectName(QStringLiteral("action_language_%1").arg(choice.first));
        action->setCheckable(true);
        action->setChecked(Language::current() == QLatin1String(choice.first));
        group->addAction(action);
        const QString code = QString::fromLatin1(choice.first);
        connect(action, &QAction::triggered, this, [this, code]() { mw_setLanguage(code); });
    }
    QAction *frames = menu->addAction(tr("帧查看(&V)…"));
    frames->setObjectName(QStringLiteral("action_frameView"));
    connect(frames, &QAction::triggered, this, &MainWindow::mw_showFrameView);
    mw_readbackAction = menu->addAction(tr("读回监视(&B)"));
    mw_readbackAction->setObjectName(QStringLiteral("action_readback"));
    mw_readbackAction->setCheckable(true);
    connect(mw_readbackAction, &QAction::toggled, this, &MainWindow::mw_showReadback);
}

void MainWindow::mw_showReadback(bool on)
{
    if (mw_readbackAction && mw_readbackAction->isChecked() != on)
        mw_readbackAction->setChecked(on);
    if (on && !mw_readback) {
        mw_readback = new ReadbackPane(mw_session, mw_registerMap, this);
        // The pane's button loads the window's one map, as the menu does.
        mw_readback->chooseMap = [this] { mw_guard->chooseMap(); };
        mw_readbackArea()->layout()->addWidget(mw_readback->widget());
        mw_layout->besideChanged = [this](bool beside) { mw_readback->setCompact(beside); };
    }
    mw_layout->showReadback(on);
}

bool MainWindow::mw_setLanguage(const QString &language)
{
    if (!Language::install(language))
        return false;
    mw_retranslateView();
    if (mw_settings)
        mw_settings->setValue(QLatin1String(kLanguageKey), language);
    return true;
}

// The form's texts, then the texts set in code: the title, the menus, the subgroup names and
// the status bar. What the operator typed or the board answered stays.
void MainWindow::mw_retranslateView()
{
    const QString regRead = ui->label_icdRegRead->text();
    const QString timeout = ui->lineEdit_uartTimeOut->text();
    ui->retranslateUi(this);
    if (mw_readback)
        mw_readback->retranslate();
    ui->label_icdRegRead->setText(regRead);
    ui->lineEdit_uartTimeOut->setText(timeout);

    setWindowTitle(QStringLiteral("%1 %2 %3")
                       .arg(tr("KR508控制软件 使用说明打开帮助->使用说明"),
                           QString::fromLatin1(kHostVersion), QString::fromLatin1(kModifyDate)));
    QList<QAction *> actions;
    collectActions(ui->menubar->actions(), actions);
    for (QAction *action : actions) {
        if (!action->text().isEmpty())
            action->setText(translated(Language::sourceOf(action->text())));
        if (action->objectName().startsWith(QLatin1String("action_language_")))
            action->setChecked(action->objectName().endsWith(Language::current()));
    }
    mw_layout->retranslate();
    mw_tools->retranslate();
    mw_guard->retranslate();
    mw_log->retranslate();
    mw_status->retranslate();
    mw_remote->retranslate();
    mw_translateSubGroups();
    // A combo box measures its texts once, when first shown: measured again, none keeps the
    // width of the language before.
    for (QComboBox *combo : findChildren<QComboBox *>()) {
        const QComboBox::SizeAdjustPolicy policy = combo->sizeAdjustPolicy();
        combo->setSizeAdjustPolicy(policy == QComboBox::AdjustToContents
                ? QComboBox::AdjustToContentsOnFirstShow
                : QComboBox::AdjustToContents);
        combo->setSizeAdjustPolicy(policy);
    }
    mw_fitTable();
    mw_layout->update();
    if (mw_frameView)
        mw_frameView->retranslate();
    if (mw_guide)
        mw_guide->showLanguage(Language::current());
}

// Not modal: the operator keeps sending while it is open and refreshes it with its button.
void MainWindow::mw_showFrameView()
{
    mw_createFrameView();
    mw_frameView->setSessionFiles(mw_recordFiles);
    mw_frameView->showSession();
    mw_frameView->show();
    mw_frameView->raise();
}

QWidget *MainWindow::mw_readbackArea() const
{
    return mw_layout->readbackArea();
}

bool MainWindow::mw_viewRecording(const QString &path)
{
    mw_createFrameView();
    mw_frameView->setSessionFiles(mw_recordFiles);
    const bool shown = mw_frameView->showFile(path);
    mw_frameView->show();
    mw_frameView->raise();
    return shown;
}

void MainWindow::mw_createFrameView()
{
    if (mw_frameView)
        return;
    mw_frameView = new FrameView(this);
    // A frame's codes into the table through the one way a whole table comes in.
    connect(mw_frameView, &FrameView::loadCodes, this,
        [this](const QVector<int> &codes, const QString &where) {
            mw_applyCodes(codes, mw_stepName(QT_TR_NOOP("载入记录的帧 %1"), { where }));
        });
}
