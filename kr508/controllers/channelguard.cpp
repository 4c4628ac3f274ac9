/*
 * Checks the codes in a 16-column table against the limits of the session's channel map, marks the
 * cells outside them and shows a ramp's progress in the status bar. The map itself lives in the
 * session; loading or clearing one replaces it there, updates the stored path and redraws every
 * cell. A changed cell arrives through the model's dataChanged, is judged in showCell and leaves
 * one bit per channel, from which the reason row is written. Menu entries, status widgets and
 * reason row are made by separate calls, so the code that updates them first tests that they
 * exist.
 */
#include "channelguard.h"

#include "session.h"
#include "voltsfile.h"

#include <QAction>
#include <QBrush>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>

namespace {

const char kMapKey[] = "channels/map";
// Channels count from 1 along the rows: row 2, column 3 is 2 * 16 + 3 + 1 = channel 36. The same
// sum is used wherever a cell is turned into a channel.
constexpr int kColumns = 16;
const QColor kOutsideText(0xB0, 0x00, 0x00);
const QColor kOutsideFill(0xFF, 0xE4, 0xE4);

} // namespace

ChannelGuard::ChannelGuard(
    QTableWidget *table, kr508::Session *session, ShowError showError, QObject *parent)
    : QObject(parent)
    , m_table(table)
    , m_session(session)
    , m_showError(std::move(showError))
{
    connect(m_session, &kr508::Session::rampStarted, this,
        [this](int frames, qint64) { rampStarted(frames); });
    connect(m_session, &kr508::Session::rampProgress, this,
        [this](int frame, int frames, const kr508::Codes &) { rampProgress(frame, frames); });
    connect(m_session, &kr508::Session::rampEnded, this,
        [this](const kr508::Fault &fault, const kr508::Codes &held) { rampEnded(fault, held); });
    // "Taken to be at 0", channels moved into their limits: the log pane says so.
    connect(m_session, &kr508::Session::gateNotice, this,
        [](const QString &text) { qWarning().noquote() << text; });
    // Every change of a cell's code shows its limits again, also the table tools' changes made
    // with the cell handler kept out.
    connect(m_table->model(), &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &from, const QModelIndex &to) {
            for (int row = from.row(); row <= to.row(); ++row)
                for (int column = from.column(); column <= to.column(); ++column)
                    showCell(row, column);
        });
}

// Loads the remembered map at once, so the error callback must be usable by now. If that load
// fails, the stored path stays and is tried again the next time settings are given. Null settings
// mean that nothing is remembered.
void ChannelGuard::setSettings(QSettings *settings)
{
    m_settings = settings;
    if (!m_settings)
        return;
    const QString path = m_settings->value(QLatin1String(kMapKey)).toString();
    if (!path.isEmpty())
        loadMap(path);
}

void ChannelGuard::addMenuEntries(QMenu *menu)
{
    m_loadAction = new QAction(menu);
    m_loadAction->setObjectName(QStringLiteral("action_loadChannelMap"));
    connect(m_loadAction, &QAction::triggered, this, &ChannelGuard::chooseMap);
    m_clearAction = new QAction(menu);
    m_clearAction->setObjectName(QStringLiteral("action_clearChannelMap"));
    connect(m_clearAction, &QAction::triggered, this, &ChannelGuard::clearMap);
    menu->addAction(m_loadAction);
    menu->addAction(m_clearAction);
    retranslate();
}

void ChannelGuard::chooseMap()
{
    // askMapPath, when set, takes the place of the file dialog. An empty path, as from a cancelled
    // dialog, keeps the present map.
    const QString path = askMapPath
        ? askMapPath()
        : QFileDialog::getOpenFileName(
            m_table->window(), tr("载入通道表"), QString(), tr("通道表 (*.json);;所有文件 (*)"));
    if (!path.isEmpty())
        loadMap(path);
}

void ChannelGuard::addStatusWidgets(QStatusBar *bar)
{
    m_mapLabel = new QLabel(bar);
    m_mapLabel->setObjectName(QStringLiteral("label_channelMap"));
    bar->addPermanentWidget(m_mapLabel);
    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("progressBar_ramp"));
    m_progress->setMaximumWidth(220);
    m_progress->setVisible(false);
    m_stop = new QToolButton(bar);
    m_stop->setObjectName(QStringLiteral("toolButton_stopRamp"));
    m_stop->setVisible(false);
    // The click goes straight to the session's work queue; the bar and button are hidden only when
    // rampEnded arrives.
    connect(m_stop, &QToolButton::clicked, &m_session->queue(), &kr508::WorkQueue::requestStop);
    bar->addPermanentWidget(m_progress);
    bar->addPermanentWidget(m_stop);
    retranslate();
}

// Also called while some of the widgets are still to be made, hence the tests. The cells are
// redrawn as well, because their tooltips hold translated text.
void ChannelGuard::retranslate()
{
    if (m_loadAction)
        m_loadAction->setText(tr("载入通道表(&N)…"));
    if (m_clearAction)
        m_clearAction->setText(tr("清除通道表(&A)"));
    if (m_stop) {
        m_stop->setText(tr("停止"));
        m_stop->setToolTip(tr("在当前帧之后停止渐变"));
    }
    if (m_progress)
        m_progress->setFormat(tr("渐变 %v/%m 帧"));
    showLimits();
    armed();
}

void ChannelGuard::armed()
{
    if (!m_mapLabel)
        return;
    // An empty source is shown as no map; otherwise the label has the bare file name and the
    // tooltip the full path.
    const QString &source = map().source();
    m_mapLabel->setText(
        source.isEmpty() ? tr("无通道映射") : tr("通道映射：%1").arg(QFileInfo(source).fileName()));
    m_mapLabel->setToolTip(QDir::toNativeSeparators(source));
}

// A file that cannot be read changes nothing: the old map, its stored path and the marks in the
// table stay. On success the session gets the map first, because showLimits and armed read it back
// from there, and mapChanged is told last, when the table already shows the new limits.
bool ChannelGuard::loadMap(const QString &path)
{
    const kr508::ChannelMap::Result read = kr508::ChannelMap::read(path);
    if (!read.ok) {
        m_showError(tr("载入通道表失败：%1").arg(read.error));
        return false;
    }
    m_session->setChannelMap(read.map);
    if (m_settings)
        m_settings->setValue(QLatin1String(kMapKey), path);
    qDebug().noquote() << tr("载入通道表 %1").arg(QDir::toNativeSeparators(path));
    showLimits();
    armed();
    if (mapChanged)
        mapChanged();
    return true;
}

void ChannelGuard::clearMap()
{
    // A default-made map takes the old one's place, and removing the key keeps the next start from
    // loading the old file again.
    m_session->setChannelMap(kr508::ChannelMap());
    if (m_settings)
        m_settings->remove(QLatin1String(kMapKey));
    showLimits();
    armed();
    if (mapChanged)
        mapChanged();
}

const kr508::ChannelMap &ChannelGuard::map() const
{
    return m_session->channelMap();
}

bool ChannelGuard::codeFromEntry(
    int row, int column, const QString &text, int *code, QString *why) const
{
    // An empty reason together with false tells the caller that the text is not a voltage: "512"
    // ends that way for want of a V, while "2.5V" or "2.5 v" goes on to the map, which gets the
    // reason to fill.
    why->clear();
    const QString t = text.trimmed();
    if (!t.endsWith(QLatin1Char('V'), Qt::CaseInsensitive))
        return false;
    double volts = 0;
    if (!kr508::parseVoltsText(t, &volts))
        return false;
    return map().codeForVolts(row * kColumns + column + 1, volts, code, why);
}

// The reason is written only on refusal; when the code is allowed, *why keeps what it held.
bool ChannelGuard::allows(int row, int column, int code, QString *why) const
{
    const int channel = row * kColumns + column + 1;
    const kr508::ChannelLimits &c = map().channel(channel);
    if (c.allows(code))
        return true;
    *why = tr("%1：%2超出限制（%3）")
               .arg(map().channelLabel(channel))
               .arg(code)
               .arg(map().describe(channel));
    return false;
}

// May change *codes: with sameValue, a single new code is spread over all cells before the limits
// are checked, so on a refusal the caller can find the list already filled. Starting from all 100,
// cells 3 and 7 set to 200 make every cell 200; 200 and 300 together are refused.
bool ChannelGuard::vetCodes(
    QVector<int> *codes, const QVector<int> &before, bool sameValue, QString *why) const
{
    if (sameValue) {
        // The cells the change sets: with one code among them, every cell takes it.
        int value = -1;
        bool one = true;
        for (int k = 0; k < codes->size(); ++k) {
            // A cell beyond the end of before reads as -1 and so counts as changed.
            if (codes->at(k) == before.value(k, -1))
                continue;
            // Comparing each changed code with the one before it is enough, since the first
            // difference clears the flag for good.
            if (value >= 0 && codes->at(k) != value)
                one = false;
            value = codes->at(k);
        }
        if (value >= 0 && !one) {
            *why = tr("同值配置下所有通道为同一个码值，这次改动含有不同的码值");
            return false;
        }
        // With no cell changed, value is still -1 and the codes stay as they are.
        if (value >= 0)
            codes->fill(value);
    }
    // Runs after the fill because limits differ by channel: a code that suits the edited cell may
    // be outside another's. The first refused channel ends the check and is the one named in *why.
    for (int k = 0; k < codes->size(); ++k) {
        if (!allows(k / kColumns, k % kColumns, codes->at(k), why))
            return false;
    }
    return true;
}

void ChannelGuard::showLimits()
{
    for (int row = 0; row < m_table->rowCount(); ++row)
        for (int column = 0; column < m_table->columnCount(); ++column)
            showCell(row, column);
}

void ChannelGuard::showCell(int row, int column)
{
    QTableWidgetItem *item = m_table->item(row, column);
    if (!item)
        return;
    const int channel = row * kColumns + column + 1;
    const kr508::ChannelMap &m = map();
    QString tip;
    bool outside = false;
    // Without limits or volts to show, the tip stays empty and outside false, so the steps below
    // wipe the marks an earlier map left.
    if (m.restricts() || m.channel(channel).hasVolts()) {
        bool ok = false;
        const int code = item->text().toInt(&ok, 10);
        tip = tr("%1：%2").arg(m.channelLabel(channel), m.describe(channel));
        if (ok && m.channel(channel).hasVolts())
            tip += QStringLiteral("\n%1 = %2")
                       .arg(code)
                       .arg(kr508::formatVolts(m.volts(channel, code)));
        // Text that is no whole number is not marked; only a readable code can be outside.
        outside = ok && !m.channel(channel).allows(code);
        if (outside)
            tip += QLatin1Char('\n') + tr("码值超出限制");
    }
    // Looks only: the cell handler must not run for them.
    const QSignalBlocker quiet(m_table);
    // The blocker quiets the table, not its model, so each setter below makes the model report a
    // change and showCell runs again for this cell. Setting only what differs is what ends that
    // recursion; an unconditional setter could go round without end.
    if (item->toolTip() != tip)
        item->setToolTip(tip);
    // Red with a warning sign: grey would read as "disabled", not as "dangerous".
    const QBrush text = outside ? QBrush(kOutsideText) : QBrush();
    const QBrush fill = outside ? QBrush(kOutsideFill) : QBrush();
    if (item->foreground() != text)
        item->setForeground(text);
    if (item->background() != fill)
        item->setBackground(fill);
    // Compares whether an icon is there, not which icon; an invalid QVariant takes it away.
    if (outside != !item->data(Qt::DecorationRole).isNull())
        item->setData(Qt::DecorationRole,
            outside ? QVariant(m_table->style()->standardIcon(QStyle::SP_MessageBoxWarning))
                    : QVariant());
    // A cell that was outside and still is must refresh the row too, since its code may have
    // changed, say from 900 to 950, and the row quotes it.
    if (m_outside.test(std::size_t(channel - 1)) != outside || outside) {
        m_outside.set(std::size_t(channel - 1), outside);
        showReason();
    }
}

QWidget *ChannelGuard::addReasonRow(QWidget *parent)
{
    m_reason = new QWidget(parent);
    m_reason->setObjectName(QStringLiteral("widget_outsideReason"));
    auto *row = new QHBoxLayout(m_reason);
    row->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(m_reason);
    const int size = m_reason->style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(m_reason->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size));
    m_reasonText = new QLabel(m_reason);
    m_reasonText->setObjectName(QStringLiteral("label_outsideReason"));
    m_reasonText->setWordWrap(true);
    m_reasonText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = m_reasonText->palette();
    palette.setColor(QPalette::WindowText, kOutsideText);
    m_reasonText->setPalette(palette);
    row->addWidget(icon);
    row->addWidget(m_reasonText, 1);
    // Cells may have been marked before this row existed, so it starts from the bits already
    // gathered. The caller places the returned widget.
    showReason();
    return m_reason;
}

// The first cell outside its limits and how many are.
void ChannelGuard::showReason()
{
    if (!m_reason)
        return;
    const std::size_t count = m_outside.count();
    m_reason->setVisible(count > 0);
    if (count == 0)
        return;
    std::size_t first = 0;
    // Ends only because at least one bit is set, which the return for a count of 0 ensures.
    while (!m_outside.test(first))
        ++first;
    const int channel = int(first) + 1;
    // Back from bit to cell: bit 35 is channel 36, at row 35 / 16 = 2 and column 35 % 16 = 3.
    const QTableWidgetItem *item = m_table->item(int(first) / kColumns, int(first) % kColumns);
    QString text = tr("码值超出限制：%1 为 %2（%3）")
                       .arg(map().channelLabel(channel), item ? item->text() : QString(),
                           map().describe(channel));
    if (count > 1)
        text += tr("，共 %1 个单元格").arg(count);
    m_reasonText->setText(text);
}

void ChannelGuard::rampStarted(int frames)
{
    if (!m_progress)
        return;
    m_progress->setRange(0, frames);
    m_progress->setValue(0);
    // Wide enough for its text at the last frame, in either language.
    const QString widest = m_progress->format()
                               .replace(QLatin1String("%v"), QString::number(frames))
                               .replace(QLatin1String("%m"), QString::number(frames));
    // Measured from the translated format with both numbers at their longest, plus four characters
    // of room.
    const int needed = m_progress->fontMetrics().horizontalAdvance(widest)
        + 4 * m_progress->fontMetrics().averageCharWidth();
    // The maximum grows with the text but never drops below 220: a need of 260 sets both limits to
    // 260, a need of 150 leaves the bar between 150 and 220.
    m_progress->setMaximumWidth(qMax(220, needed));
    m_progress->setMinimumWidth(needed);
    m_progress->setVisible(true);
    m_stop->setVisible(true);
}

void ChannelGuard::rampProgress(int frame, int frames)
{
    if (!m_progress)
        return;
    // The range is set again with each step, so the bar follows the frame total that came with the
    // signal.
    m_progress->setRange(0, frames);
    m_progress->setValue(frame);
}

void ChannelGuard::rampEnded(const kr508::Fault &fault, const kr508::Codes &held)
{
    // The stop button is made together with the bar, so this one test covers both.
    if (m_progress) {
        m_progress->setVisible(false);
        m_stop->setVisible(false);
    }
    // Every fault is logged, a refusal included; a ramp that ended without one passes both tests
    // and leaves the table alone.
    if (fault)
        qWarning().noquote() << tr("渐变未完成：%1").arg(fault.text);
    // Stopped or cut short, the board is somewhere on the way: the table says where. A ramp
    // refused at its turn moved nothing, and the table keeps what was asked.
    if (fault && fault.kind != kr508::Fault::Kind::Refused && rampStoppedAt)
        rampStoppedAt(held);
}
