// How the window presents itself: the areas in a column that grows, shrinks and scrolls, the
// code table sized from its font, the status bar, the log pane's menu, the decoded register
// fields, the language and the frame view.
#include "drv_spi.h"
#include "drv_uart.h"
#include "frameview.h"
#include "language.h"
#include "mainwindow.h"
#include "scrollingcolumn.h"
#include "ui_mainwindow.h"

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
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtMath>

namespace {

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
    mw_column = new ScrollingColumn(ui->centralwidget);
    QVBoxLayout *column = mw_column->column();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // The device and register areas keep their height; the table takes what it needs for its
    // 16 rows and the log pane everything beyond.
    for (QWidget *area : { ui->groupBox_3, ui->groupBox_2, ui->groupBox_5 }) {
        area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        mw_column->addArea(area);
    }
    mw_column->addArea(ui->groupBox_4);
    mw_column->addArea(ui->groupBox, 1);
    mw_fitTable();

    auto *pane = ui->plainTextEdit_logOutput;
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pane, &QWidget::customContextMenuRequested, this, [this, pane](const QPoint &at) {
        QMenu *menu = mw_createLogMenu();
        menu->exec(pane->viewport()->mapToGlobal(at));
        delete menu;
    });
    mw_askLogPath = [this]() {
        const QString suggested
            = QStringLiteral("KR508_log_%1.txt")
                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")));
        return QFileDialog::getSaveFileName(
            this, tr("save as…"), suggested, tr("文本文件 (*.txt);;所有文件 (*)"));
    };

    mw_statusSpi = new QLabel(this);
    mw_statusSpi->setObjectName(QStringLiteral("label_statusSpi"));
    mw_statusUart = new QLabel(this);
    mw_statusUart->setObjectName(QStringLiteral("label_statusUart"));
    mw_statusRecord = new QLabel(this);
    mw_statusRecord->setObjectName(QStringLiteral("label_statusRecordFile"));
    // A long path must not widen the window; the whole of it is in the tooltip too.
    mw_statusRecord->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mw_statusRecord->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->statusbar->addWidget(mw_statusSpi);
    ui->statusbar->addWidget(mw_statusUart);
    ui->statusbar->addWidget(mw_statusRecord, 1);

    // Connected after the form's own handlers, so these run once a handler has done its work.
    for (QPushButton *button :
        { ui->pushButton_spiOpenDev, ui->pushButton_spiCloseDev, ui->pushButton_spiInit,
            ui->pushButton_uartOpenDev, ui->pushButton_uartCloseDev, ui->pushButton_uartSetPara }) {
        connect(
            button, &QPushButton::pressed, this, [this]() { mw_errorsBefore = mw_errorsShown; });
        connect(button, &QPushButton::clicked, this, [this, button]() {
            mw_noteApplied(button);
            mw_refreshStatus();
        });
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

// The drivers keep no line parameters, so the status bar shows what the panel applied: the
// combo boxes as they stood when set or init ran without an error box. Opening or closing a
// device forgets them.
void MainWindow::mw_noteApplied(QObject *button)
{
    const bool failed = mw_errorsShown != mw_errorsBefore;
    if (button == ui->pushButton_uartOpenDev || button == ui->pushButton_uartCloseDev) {
        mw_uartApplied.clear();
    } else if (button == ui->pushButton_spiOpenDev || button == ui->pushButton_spiCloseDev) {
        mw_spiApplied.clear();
    } else if (button == ui->pushButton_uartSetPara && !failed) {
        mw_uartApplied = QStringList(
            { ui->comboBox_uartBps->currentText(), ui->comboBox_uartVerify->currentText(),
                ui->comboBox_uartStop->currentText(), ui->comboBox_uartData->currentText() })
                             .join(QStringLiteral(", "));
    } else if (button == ui->pushButton_spiInit && !failed) {
        mw_spiApplied = QStringList(
            { ui->comboBox_spiMode->currentText(), ui->comboBox_spiFreq->currentText(),
                ui->comboBox_spiDataOrder->currentText() })
                            .join(QStringLiteral(", "));
    }
}

void MainWindow::mw_refreshStatus()
{
    if (!mw_statusSpi)
        return;
    if (mw_icd->icd_spi->devOpened) {
        const QString device = ui->comboBox_spiDevList->currentText();
        mw_statusSpi->setText(mw_spiApplied.isEmpty()
                ? tr("SPI: %1 已打开, 未初始化").arg(device)
                : tr("SPI: %1 已打开, %2").arg(device, mw_spiApplied));
    } else {
        mw_statusSpi->setText(tr("SPI: 未打开"));
    }
    if (mw_icd->icd_uart->devOpened) {
        const QString device = ui->comboBox_uartDevList->currentText();
        mw_statusUart->setText(mw_uartApplied.isEmpty()
                ? tr("UART: %1 已打开, 未设置参数").arg(device)
                : tr("UART: %1 已打开, %2").arg(device, mw_uartApplied));
    } else {
        mw_statusUart->setText(tr("UART: 未打开"));
    }
    const QString file = mw_icd->ICD_recordFile();
    const QString shown = file.isEmpty()
        ? tr("记录文件: 无")
        : tr("记录文件: %1").arg(QFileInfo(file).absoluteFilePath());
    mw_statusRecord->setText(shown);
    mw_statusRecord->setToolTip(shown);
}

QMenu *MainWindow::mw_createLogMenu()
{
    auto *pane = ui->plainTextEdit_logOutput;
    QMenu *menu = pane->createStandardContextMenu();
    menu->addSeparator();
    QAction *clear = menu->addAction(tr("clear"));
    clear->setObjectName(QStringLiteral("action_logClear"));
    connect(clear, &QAction::triggered, pane, &QPlainTextEdit::clear);
    QAction *save = menu->addAction(tr("save as…"));
    save->setObjectName(QStringLiteral("action_logSaveAs"));
    connect(save, &QAction::triggered, this, [this]() {
        const QString path = mw_askLogPath ? mw_askLogPath() : QString();
        if (!path.isEmpty())
            mw_saveLog(path);
    });
    return menu;
}

bool MainWindow::mw_saveLog(const QString &path)
{
    // Written aside and renamed, so a failed save leaves an existing file as it was.
    QSaveFile file(path);
    const QByteArray text = ui->plainTextEdit_logOutput->toPlainText().toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        mw_showError(tr("日志保存失败: %1 (%2)").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// The reply as decoded, beside the bytes the label shows; the label keeps its own text.
void MainWindow::mw_showRegisterFields()
{
    const ParsedData &v = mw_regValues;
    const auto bits = [](unsigned value, int width) {
        return QStringLiteral("%1").arg(value, width, 2, QLatin1Char('0'));
    };
    const QList<QPair<const char *, QString>> fields = {
        { "CH_TEST", QString::number(v.CH_TEST) },
        { "EN_TADC", QString::number(v.EN_TADC) },
        { "FBK_EN", QString::number(v.FBK_EN) },
        { "TEMPTEST_EN", QString::number(v.TEMPTEST_EN) },
        { "TEST_TADC", QString::number(v.TEST_TADC) },
        { "TRIG_TADC", QString::number(v.TRIG_TADC) },
        { "N_CLKDIV18", bits(v.N_CLKDIV18, 2) },
        { "ICON18", bits(v.ICON18, 4) },
        { "VCON", bits(v.VCON, 2) },
        { "EOC", QString::number(v.EOC) },
        { "ADC_OUT", QString::number(v.ADC_OUT) },
        { "D_FB", QString::number(v.D_FB) },
    };
    QString html = QStringLiteral("<table>");
    if (mw_regReadData.size() < APP_Icd::kRegReplySize) {
        html += QStringLiteral("<tr><td colspan=2><b>%1</b></td></tr>")
                    .arg(tr("回复只有 %1 字节, 未能解码").arg(mw_regReadData.size()));
    }
    for (const auto &field : fields) {
        html += QStringLiteral("<tr><td>%1</td><td align=right>%2</td></tr>")
                    .arg(QLatin1String(field.first), field.second);
    }
    html += QStringLiteral("</table>");
    ui->label_icdRegRead->setToolTip(html);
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
}

bool MainWindow::mw_setLanguage(const QString &language)
{
    if (!Language::install(language))
        return false;
    mw_retranslateView();
    return true;
}

// The form's texts, then the texts set in code: the title, the menus, the subgroup names and
// the status bar. What the operator typed or the board answered stays.
void MainWindow::mw_retranslateView()
{
    const QString regRead = ui->label_icdRegRead->text();
    const QString timeout = ui->lineEdit_uartTimeOut->text();
    ui->retranslateUi(this);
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
    mw_retranslateSteps();
    mw_translateSubGroups();
    mw_refreshStatus();
    mw_fitTable();
    if (mw_frameView)
        mw_frameView->retranslate();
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
