/*
 * Keeps the status bar's labels, its one message and the problem list in step with the session.
 * Session signals arrive through follow(): successes go to the message label at a limited rate,
 * while faults are appended to m_problems and take the label over at once. Faults of a remote
 * client are only listed and counted. m_messageIsProblem says which kind the label holds, and the
 * timer, clearProblems() and retranslate() all go by it. The dialog is built on first use, and its
 * rows follow the order of m_problems, which the copy and detail text rely on.
 */
#include "statusview.h"

#include "app_icd.h"
#include "session.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Problems kept for the list; the oldest go first. A count of them all is kept regardless.
constexpr int kMaxProblems = 1000;
const char *const kProblemStyle
    = "QLabel { background: #c62828; color: white; padding: 0 4px; font-weight: bold; }";

} // namespace

StatusView::StatusView(
    QStatusBar *bar, kr508::Session *session, const Panel &panel, QObject *parent)
    : QObject(parent)
    , m_bar(bar)
    , m_session(session)
    , m_panel(panel)
    , m_spi(new QLabel(bar))
    , m_uart(new QLabel(bar))
    , m_record(new QLabel(bar))
    , m_message(new QLabel(bar))
    , m_problemButton(new QToolButton(bar))
    , m_successTimer(new QTimer(this))
{
    m_successTimer->setSingleShot(true);
    // Runs when the interval after a shown success ends. If a newer success is waiting it is shown
    // and a new interval starts; otherwise the timer stays stopped and the next success appears at
    // once. With A at the start and B and C within the interval, the label shows A, then C when it
    // ends; B is never on it.
    connect(m_successTimer, &QTimer::timeout, this, [this] {
        if (!m_messageIsProblem && m_message->text() != m_success) {
            showLatestSuccess();
            m_successTimer->start(kSuccessEveryMs);
        }
    });
    m_spi->setObjectName(QStringLiteral("label_statusSpi"));
    m_uart->setObjectName(QStringLiteral("label_statusUart"));
    m_record->setObjectName(QStringLiteral("label_statusRecordFile"));
    m_message->setObjectName(QStringLiteral("label_statusMessage"));
    m_problemButton->setObjectName(QStringLiteral("button_statusProblems"));
    // A long path or message must not widen the window; the whole of each is in its tooltip.
    for (QLabel *label : { m_record, m_message }) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    m_problemButton->setAutoRaise(true);
    m_problemButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_problemButton, &QToolButton::clicked, this, [this] { showProblemList(); });
    bar->addWidget(m_spi);
    bar->addWidget(m_uart);
    bar->addWidget(m_record, 1);
    bar->addWidget(m_message, 1);
    bar->addPermanentWidget(m_problemButton);
    showCount();
    // Reads the devices and the record file from the session, so the session must already be
    // usable when this object is built.
    refresh();
}

QString StatusView::kindText(const kr508::Fault &fault)
{
    using Kind = kr508::Fault::Kind;
    switch (fault.kind) {
    case Kind::None:
        return QString();
    case Kind::NoDevice:
        return tr("未找到设备");
    case Kind::OpenFailed:
        return tr("打开失败");
    case Kind::LineFailed:
        return tr("串口参数被拒绝");
    case Kind::NotOpen:
        return tr("设备未打开，未发送");
    case Kind::WriteFailed:
        return tr("写入失败");
    case Kind::ReadFailed:
        return tr("读取失败");
    case Kind::ShortReply:
        return tr("回复不完整");
    case Kind::RecordFailed:
        return tr("记录文件无法创建");
    case Kind::RecordLost:
        return tr("记录丢失");
    case Kind::DeviceLost:
        return tr("设备断开");
    case Kind::Refused:
        return tr("被拒绝");
    case Kind::Stopped:
        return tr("已停止");
    case Kind::InUse:
        return tr("被其他程序占用");
    }
    // Reached only by a value without a case above; it shows the kind's untranslated name.
    return QString::fromLatin1(kr508::faultKindName(fault.kind));
}

void StatusView::addFault(const kr508::Fault &fault)
{
    // A fault of kind None would otherwise be listed as a problem with an empty kind.
    if (fault.ok())
        return;
    // Asked when the fault arrives, since the client may change from one fault to the next. With
    // no callback or an empty name, the fault counts as the window's own.
    const QString client = faultClient ? faultClient() : QString();
    if (!client.isEmpty())
        addClientProblem(client, kindText(fault), fault.text);
    else if (fault.kind == kr508::Fault::Kind::Stopped)
        // Its text says it stopped already ("stopped after frame 10 of 16; ..."): once.
        addProblem(kindText(fault), fault.text, fault.text);
    else
        addProblem(kindText(fault), fault.text);
}

// Each call adds a full set of connections, so calling it twice for one session would list each
// fault twice. It does not replace m_session, which refresh() goes on reading.
void StatusView::follow(kr508::Session *session)
{
    connect(session, &kr508::Session::faultOccurred, this, &StatusView::addFault);
    connect(session, &kr508::Session::frameWritten, this,
        [this](int counter, int type, const QByteArray &) {
            // Types 1 to 3 are reported as frames of 256 codes and type 4 as register
            // configuration; other types leave the message alone. The text is passed as a function
            // so that retranslate() can make it again in the new language.
            if (type >= 1 && type <= 3)
                showSuccess([counter] { return tr("已发送第%1帧，256个码值").arg(counter); });
            else if (type == 4)
                showSuccess([counter] { return tr("已发送第%1帧：寄存器配置").arg(counter); });
        });
    connect(session, &kr508::Session::replyReceived, this,
        [this](const kr508::RegisterReading &reading) {
            // A reading with a fault gives no success message. The lambda copies the DAC number
            // and the bytes, because it may run again long after the signal's argument is gone.
            if (reading.fault.ok())
                showSuccess([dac = reading.dac, reply = reading.reply] {
                    return tr("已读回DAC %1的寄存器：%2")
                        .arg(dac)
                        .arg(QString::fromLatin1(reply.toHex(' ')));
                });
        });
    connect(session, &kr508::Session::opened, this, [this](const QString &identity) {
        showSuccess([identity] { return tr("已打开 %1").arg(identity); });
    });
    connect(session, &kr508::Session::closed, this,
        [this] { showSuccess([] { return tr("已关闭设备"); }); });
}

// The drivers keep no line parameters, so the status shows what the panel applied: the combo
// boxes as they stood when set or init ran without a failure box. Opening or closing a device
// forgets them.
void StatusView::noteApplied(Applied what, bool failed)
{
    // The failed flag matters only for UartLine and SpiInit; opening or closing clears the side's
    // parameters whatever it says.
    switch (what) {
    case Applied::UartOpened:
    case Applied::UartClosed:
        m_uartApplied.clear();
        break;
    case Applied::SpiOpened:
    case Applied::SpiClosed:
        m_spiApplied.clear();
        break;
    case Applied::UartLine:
        // After a failure the parameters applied earlier stay on show.
        if (!failed)
            m_uartApplied = QStringList(
                { m_panel.uartBaud->currentText(), m_panel.uartParity->currentText(),
                    m_panel.uartStop->currentText(), m_panel.uartData->currentText() })
                                .join(QStringLiteral(", "));
        break;
    case Applied::SpiInit:
        if (!failed)
            m_spiApplied
                = QStringList({ m_panel.spiMode->currentText(), m_panel.spiClock->currentText(),
                                  m_panel.spiOrder->currentText() })
                      .join(QStringLiteral(", "));
        break;
    }
    refresh();
}

void StatusView::refresh()
{
    // One snapshot serves both sides, so the two labels describe the same moment.
    const kr508::Devices devices = m_session->devices();
    if (kr508::openOn(devices, kr508::DeviceSide::Spi)) {
        const QString device = m_panel.spiDevices->currentText();
        m_spi->setText(m_spiApplied.isEmpty() ? tr("SPI: %1 已打开, 未初始化").arg(device)
                                              : tr("SPI: %1 已打开, %2").arg(device, m_spiApplied));
    } else {
        m_spi->setText(tr("SPI: 未打开"));
    }
    if (kr508::openOn(devices, kr508::DeviceSide::Uart)) {
        const QString device = m_panel.uartDevices->currentText();
        m_uart->setText(m_uartApplied.isEmpty()
                ? tr("UART: %1 已打开, 未设置参数").arg(device)
                : tr("UART: %1 已打开, %2").arg(device, m_uartApplied));
    } else {
        m_uart->setText(tr("UART: 未打开"));
    }
    const QString file = m_session->service()->ICD_recordFile();
    // Shown as an absolute path, so a relative name still tells the operator which folder the file
    // is in.
    const QString shown = file.isEmpty()
        ? tr("记录文件: 无")
        : tr("记录文件: %1").arg(QFileInfo(file).absoluteFilePath());
    m_record->setText(shown);
    m_record->setToolTip(shown);
}

void StatusView::showSuccess(const QString &text)
{
    // A fixed string is wrapped too, but a change of language gives the same text back.
    showSuccess([text] { return text; });
}

// The text function must not be empty, as it is called at once. It is also kept for later calls,
// so it has to own what it uses and not refer to the caller's locals.
void StatusView::showSuccess(std::function<QString()> text)
{
    // A problem on the label gives way at once; another success waits for the timer.
    const bool overProblem = m_messageIsProblem;
    m_messageIsProblem = false;
    m_successText = std::move(text);
    m_success = m_successText();
    // Only the label lags behind here: m_success already holds the new text, and message() returns
    // it.
    if (m_successTimer->isActive() && !overProblem)
        return; // shown when it runs out
    showLatestSuccess();
    // After a problem the timer may still be running; starting it again gives this success a full
    // interval.
    m_successTimer->start(kSuccessEveryMs);
}

void StatusView::showLatestSuccess()
{
    // Setting a style sheet makes Qt restyle the label, so it is done only when a problem has left
    // its style behind.
    if (!m_message->styleSheet().isEmpty())
        m_message->setStyleSheet(QString());
    m_message->setText(m_success);
    m_message->setToolTip(m_success);
}

void StatusView::addProblem(const QString &kind, const QString &text)
{
    // With an empty kind the text stands alone, without a leading colon.
    addProblem(kind, text, kind.isEmpty() ? text : tr("%1：%2").arg(kind, text));
}

// Takes the label's text separately from the listed kind and text, so that a message which already
// names its kind is not shown with it twice.
void StatusView::addProblem(const QString &kind, const QString &text, const QString &shown)
{
    m_problems << Problem { QDateTime::currentDateTime(), kind, text, QString() };
    // One entry is added per call, so removing one is enough to hold the limit: the 1001st pushes
    // out the first.
    if (m_problems.size() > kMaxProblems)
        m_problems.removeFirst();
    // Also holds back a success still waiting for the timer: when it runs out it sees this flag,
    // shows nothing and does not restart, so the problem stays until a new success or a clear.
    m_messageIsProblem = true;
    m_message->setStyleSheet(QLatin1String(kProblemStyle));
    m_message->setText(shown);
    m_message->setToolTip(shown);
    showCount();
    // A hidden list is not refilled here; showProblemList() fills it before showing it.
    if (m_list && m_list->isVisible())
        fillList();
}

// Leaves the message label and m_messageIsProblem untouched, so a client's mistakes do not cover
// the operator's own message. The stored client name is what showCount() uses to count these
// apart. They share the one limit with the window's own problems.
void StatusView::addClientProblem(const QString &client, const QString &kind, const QString &text)
{
    m_problems << Problem { QDateTime::currentDateTime(), tr("远程客户端 %1：%2").arg(client, kind),
        text, client };
    if (m_problems.size() > kMaxProblems)
        m_problems.removeFirst();
    showCount();
    if (m_list && m_list->isVisible())
        fillList();
}

void StatusView::clearProblems()
{
    m_problems.clear();
    // A success on the label survives clearing. When a problem is there, m_success is emptied as
    // well, otherwise message() would go back to a success from before the problem.
    if (m_messageIsProblem) {
        m_message->clear();
        m_message->setStyleSheet(QString());
        m_messageIsProblem = false;
        m_success.clear();
    }
    showCount();
    if (m_list)
        fillList();
}

QString StatusView::message() const
{
    // For a success this can be newer than the label, which may still be waiting for the timer.
    return m_messageIsProblem ? m_message->text() : m_success;
}

void StatusView::showCount()
{
    // Both numbers come from the kept list: with five entries, two of them from clients, the
    // button reads 3 problems and, in brackets, 2 for the remote clients.
    const auto clients = std::count_if(
        m_problems.begin(), m_problems.end(), [](const Problem &p) { return !p.client.isEmpty(); });
    QString text = tr("问题: %1").arg(m_problems.size() - int(clients));
    if (clients > 0)
        text += tr("（远程客户端: %1）").arg(clients);
    m_problemButton->setText(text);
    m_problemButton->setEnabled(true);
    m_problemButton->setToolTip(tr("列出本次运行的问题"));
}

// Builds the dialog on the first call and reuses it afterwards: closing only hides it, so its size
// and position last as long as the window.
QWidget *StatusView::showProblemList()
{
    if (!m_list) {
        auto *dialog = new QDialog(m_bar->window());
        dialog->setObjectName(QStringLiteral("dialog_problems"));
        auto *layout = new QVBoxLayout(dialog);
        auto *tree = new QTreeWidget(dialog);
        tree->setObjectName(QStringLiteral("list_problems"));
        tree->setRootIsDecorated(false);
        tree->setColumnCount(3);
        tree->setWordWrap(true);
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        layout->addWidget(tree, 2);
        // The chosen problems whole, wrapped, to read and to copy: the list's rows are one line.
        auto *detail = new QPlainTextEdit(dialog);
        detail->setObjectName(QStringLiteral("text_problemDetail"));
        detail->setReadOnly(true);
        detail->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        layout->addWidget(detail, 1);
        // Follows the selection, so the lower pane is empty while no row is chosen.
        connect(tree, &QTreeWidget::itemSelectionChanged, this,
            [this, detail] { detail->setPlainText(problemsText(true)); });
        auto *copy = new QAction(tree);
        m_copyAction = copy;
        copy->setShortcuts(QKeySequence::keyBindings(QKeySequence::Copy));
        // Limits the copy key to the tree having focus, so that in the detail pane the same key
        // copies the text selected there.
        copy->setShortcutContext(Qt::WidgetShortcut);
        tree->addAction(copy);
        connect(copy, &QAction::triggered, this, &StatusView::copyProblems);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        QPushButton *copyButton = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
        m_copyButton = copyButton;
        copyButton->setObjectName(QStringLiteral("button_copyProblems"));
        connect(copyButton, &QPushButton::clicked, this, &StatusView::copyProblems);
        QPushButton *clear = buttons->addButton(QString(), QDialogButtonBox::ResetRole);
        m_clearButton = clear;
        clear->setObjectName(QStringLiteral("button_clearProblems"));
        connect(clear, &QPushButton::clicked, this, &StatusView::clearProblems);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::hide);
        layout->addWidget(buttons);
        dialog->resize(720, 320);
        // Set before retranslate(), which gives the buttons their texts only when m_list exists.
        m_list = dialog;
        retranslate();
    }
    fillList();
    m_list->show();
    m_list->raise();
    return m_list;
}

// Treats row k as problem k, which holds because fillList() adds the rows in list order and the
// tree is not sorted. Before the dialog exists there are no rows, so asking for the chosen ones
// gives an empty string.
QString StatusView::problemsText(bool chosenOnly) const
{
    QStringList lines;
    const auto *tree
        = m_list ? m_list->findChild<QTreeWidget *>(QStringLiteral("list_problems")) : nullptr;
    for (int k = 0; k < m_problems.size(); ++k) {
        const QTreeWidgetItem *item = tree ? tree->topLevelItem(k) : nullptr;
        if (chosenOnly && !(item && item->isSelected()))
            continue;
        const Problem &p = m_problems.at(k);
        lines << QStringLiteral("%1\t%2\t%3")
                     .arg(p.time.toString(QStringLiteral("hh:mm:ss.zzz")), p.kind, p.text);
    }
    return lines.join(QLatin1Char('\n'));
}

// The chosen problems, or all of them when none is chosen, a line each, tab-separated.
void StatusView::copyProblems()
{
    QString text = problemsText(true);
    // Empty means that nothing was chosen, since even a problem with blank fields gives a line
    // with its time and two tabs.
    if (text.isEmpty())
        text = problemsText(false);
    QGuiApplication::clipboard()->setText(text);
}

void StatusView::fillList()
{
    if (!m_list)
        return;
    m_list->setWindowTitle(tr("问题列表"));
    auto *tree = m_list->findChild<QTreeWidget *>(QStringLiteral("list_problems"));
    tree->setHeaderLabels({ tr("时间"), tr("类型"), tr("内容") });
    // Rebuilding deletes the old rows and the selection with them, so a copy straight after a
    // refill takes all problems.
    tree->clear();
    for (const Problem &problem : m_problems) {
        auto *item = new QTreeWidgetItem(tree,
            { problem.time.toString(QStringLiteral("hh:mm:ss.zzz")), problem.kind, problem.text });
        item->setToolTip(2, problem.text);
    }
    tree->resizeColumnToContents(0);
    tree->resizeColumnToContents(1);
    // The newest problem is the last row, so it is the one brought into view.
    if (tree->topLevelItemCount() > 0)
        tree->scrollToItem(tree->topLevelItem(tree->topLevelItemCount() - 1));
}

void StatusView::retranslate()
{
    showCount();
    refresh();
    // The function is empty until the first success. A problem on the label is left as it is, and
    // listed problems also keep the language they were recorded in.
    if (m_successText && !m_messageIsProblem) {
        m_success = m_successText();
        showLatestSuccess();
    }
    // The action and both buttons exist only once the dialog has been built.
    if (m_list) {
        m_copyAction->setText(tr("复制"));
        m_copyButton->setText(tr("复制"));
        m_clearButton->setText(tr("清除"));
        fillList();
    }
}
