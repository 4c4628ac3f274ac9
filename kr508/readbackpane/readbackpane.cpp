/*
 * Builds the pane that samples chosen DACs, charts them and exports the readings. The constructor
 * wires buttons and signals; start() turns the checked DAC buttons and the interval into the
 * poller's plan, and each sampleTaken then runs onSample(), which stores, checks and charts the
 * reading. The kept samples feed exportCsv(), while the poller's counters and the last good values
 * feed the state line. Whatever changes the poller, the samples or the map ends in showState(), so
 * that line is written in one place. Curve numbers are valid only for the run that start() set up.
 */
#include "readbackpane.h"

#include "readback.h"
#include "registermap.h"
#include "stripchart.h"

#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

constexpr int kDefaultIntervalMs = 100;

// Two colours a DAC, its ADC_OUT darker than its D_FB.
QColor curveColor(int index, bool feedback)
{
    // Six base colours, taken modulo 6: the seventh curve pair (index 6) has the first pair's
    // colour again. lighter(150) makes the feedback colour half as bright again.
    static const QColor colors[]
        = { QColor(0x1F, 0x77, 0xB4), QColor(0xD6, 0x27, 0x28), QColor(0x2C, 0xA0, 0x2C),
              QColor(0x94, 0x67, 0xBD), QColor(0xFF, 0x7F, 0x0E), QColor(0x8C, 0x56, 0x4B) };
    const QColor c = colors[index % 6];
    return feedback ? c.lighter(150) : c;
}

// Re-translates the pane when the language changes.
class LanguageWatch : public QObject
{
public:
    LanguageWatch(QObject *parent, std::function<void()> changed)
        : QObject(parent)
        , m_changed(std::move(changed))
    {
    }
    // Only observes: the base class returns false, so the widget still gets the event and handles
    // it itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            m_changed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

} // namespace

// The poller is a child of the pane, but the group box starts without a parent and belongs to
// whichever layout takes it. The map's table moves into the tab widget below.
ReadbackPane::ReadbackPane(kr508::Session *session, RegisterMap *map, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_poller(new kr508::ReadbackPoller(session, this))
    , m_widget(new QGroupBox)
{
    m_widget->setObjectName(QStringLiteral("widget_readbackPane"));
    auto *top = new QVBoxLayout(m_widget);

    auto *controls = new QHBoxLayout();
    m_dacLabel = new QLabel(m_widget);
    controls->addWidget(m_dacLabel);
    auto *dacGrid = new QGridLayout();
    dacGrid->setSpacing(1);
    for (int dac = 1; dac <= kDacs; ++dac) {
        auto *b = new QToolButton(m_widget);
        b->setObjectName(QStringLiteral("toolButton_readbackDac%1").arg(dac));
        b->setText(QString::number(dac));
        b->setCheckable(true);
        b->setAutoRaise(false);
        // Ten buttons a row: DAC 13 gives 12 / 10 = 1 and 12 % 10 = 2, so it sits in the second
        // row, third column.
        dacGrid->addWidget(b, (dac - 1) / 10, (dac - 1) % 10);
        m_dacButtons[dac - 1] = b;
    }
    controls->addLayout(dacGrid);
    m_intervalLabel = new QLabel(m_widget);
    controls->addWidget(m_intervalLabel);
    m_interval = new QSpinBox(m_widget);
    m_interval->setObjectName(QStringLiteral("spinBox_readbackInterval"));
    m_interval->setRange(kr508::ReadbackPoller::kMinIntervalMs, 60000);
    m_interval->setValue(kDefaultIntervalMs);
    m_interval->setSuffix(QStringLiteral(" ms"));
    controls->addWidget(m_interval);
    m_buttonRow = new QHBoxLayout();
    const auto button = [this](const char *name) {
        auto *b = new QPushButton(m_widget);
        b->setObjectName(QLatin1String(name));
        m_buttonRow->addWidget(b);
        return b;
    };
    m_start = button("pushButton_readbackStart");
    m_stop = button("pushButton_readbackStop");
    m_pause = button("pushButton_readbackPause");
    m_pause->setCheckable(true);
    m_export = button("pushButton_readbackExport");
    m_loadMap = button("pushButton_readbackMap");
    m_buttonRow->addStretch(1);
    controls->addStretch(1);
    // The buttons in a row of their own: the pane no wider than the table it goes under.
    top->addLayout(controls);
    top->addLayout(m_buttonRow);
    m_top = top;
    // The style's own margins, kept so that setCompact(false) can put them back.
    m_margins = top->contentsMargins();

    m_tabs = new QTabWidget(m_widget);
    m_chart = new kr508::StripChart(m_tabs, kKept);
    m_chart->setObjectName(QStringLiteral("readbackChart"));
    m_chart->setMinimumHeight(kChartHeight);
    m_map = map;
    // The tabs get their titles from retranslate(), which addresses them by index: the chart has
    // to stay tab 0 and the register table tab 1.
    m_tabs->addTab(m_chart, QString());
    m_tabs->addTab(m_map->table(), QString());
    top->addWidget(m_tabs, 1);
    m_state = new QLabel(m_widget);
    m_state->setObjectName(QStringLiteral("label_readbackState"));
    // A long state (a map's path) must not widen the pane past the area it is in; the whole of
    // it is in its tooltip.
    m_state->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(m_state);

    m_dacButtons[0]->setChecked(true);
    // The members start as zero, which onSample() would take for a valid curve number, so both
    // arrays need -1 before a sample can arrive. They are indexed by DAC number; slot 0 is unused.
    for (int &c : m_adcCurve)
        c = -1;
    for (int &c : m_fbCurve)
        c = -1;

    QObject::connect(m_start, &QPushButton::clicked, this, [this] { start(); });
    QObject::connect(m_stop, &QPushButton::clicked, this, [this] { stop(); });
    // The button and the chart drive each other, so the button stays right when the chart pauses
    // itself. setChecked() emits toggled only on a change, which ends the round trip.
    QObject::connect(m_pause, &QPushButton::toggled, m_chart, &kr508::StripChart::setPaused);
    QObject::connect(m_chart, &kr508::StripChart::pausedChanged, m_pause, &QPushButton::setChecked);
    QObject::connect(m_export, &QPushButton::clicked, this, [this] { exportFromButton(); });
    // chooseMap is looked up at the click, so the window may set it after construction; calling an
    // empty std::function would throw.
    QObject::connect(m_loadMap, &QPushButton::clicked, this, [this] {
        if (chooseMap)
            chooseMap();
    });
    QObject::connect(m_poller, &kr508::ReadbackPoller::sampleTaken, this,
        [this](const kr508::RegisterReading &s) { onSample(s); });
    // A device closed under the poller ends it.
    QObject::connect(session, &kr508::Session::closed, this, [this] { stop(); });
    QObject::connect(session, &kr508::Session::deviceLost, this, [this] { stop(); });

    askCsvPath = [this] {
        return QFileDialog::getSaveFileName(
            m_widget, tr("导出读回数据"), QString(), tr("CSV 文件 (*.csv)"));
    };
    m_widget->installEventFilter(new LanguageWatch(this, [this] { retranslate(); }));
    retranslate();
    showState();
}

// As a child, the poller is deleted only in QObject's destructor, after m_samples and the other
// members are gone. It is stopped here while they still exist.
ReadbackPane::~ReadbackPane()
{
    m_poller->stop();
}

void ReadbackPane::setCompact(bool on)
{
    if (on == m_compact)
        return;
    m_compact = on;
    m_chart->setMinimumHeight(on ? kCompactChartHeight : kChartHeight);
    // Beside the log its tab names it: no title, no frame's margins.
    m_widget->setFlat(on);
    // A default QMargins is zero on all four sides.
    m_top->setContentsMargins(on ? QMargins() : m_margins);
    // The title depends on m_compact, so the new mode shows only once the texts are set again.
    retranslate();
}

void ReadbackPane::retranslate()
{
    m_widget->setTitle(m_compact ? QString() : tr("读回监视区"));
    m_dacLabel->setText(tr("读回DAC:"));
    m_intervalLabel->setText(tr("间隔:"));
    m_start->setText(tr("开始读回"));
    m_stop->setText(tr("停止读回"));
    m_pause->setText(tr("暂停曲线"));
    m_pause->setToolTip(tr("暂停时曲线不再跟随最新值, 可用滚动条往回看"));
    m_export->setText(tr("导出CSV…"));
    m_loadMap->setText(tr("通道表…"));
    m_tabs->setTabText(0, tr("ADC_OUT 与 D_FB 曲线"));
    m_tabs->setTabText(1, tr("寄存器表"));
    m_map->retranslate();
    showState();
}

// The numbers come out ascending and start at 1; with no button checked the list is empty, and
// start() leaves it to setPlan() to refuse.
QVector<int> ReadbackPane::chosenDacs() const
{
    QVector<int> dacs;
    for (int dac = 1; dac <= kDacs; ++dac)
        if (m_dacButtons[dac - 1]->isChecked())
            dacs << dac;
    return dacs;
}

// Replaces the whole choice: a DAC not listed is unchecked, and numbers outside 1 to kDacs or
// repeated have no effect. Only the buttons change; start() reads them for its plan.
void ReadbackPane::setChosenDacs(const QVector<int> &dacs)
{
    for (int dac = 1; dac <= kDacs; ++dac)
        m_dacButtons[dac - 1]->setChecked(dacs.contains(dac));
}

// The spin box clamps to its range, so 90000 becomes 60000.
void ReadbackPane::setIntervalMs(int ms)
{
    m_interval->setValue(ms);
}

// Also serves as a restart. The old run ends before anything is checked, so a refused start leaves
// the poller stopped, with the previous curves still on the chart. The plan is checked before the
// port, so its reason is the one shown when both fail.
bool ReadbackPane::start()
{
    m_poller->stop();
    QString reason;
    const QVector<int> dacs = chosenDacs();
    if (!m_poller->setPlan(dacs, m_interval->value(), &reason)) {
        m_problem = tr("读回未开始: %1").arg(reason);
    } else if (!m_session->isOpen()) {
        m_problem = tr("读回未开始: 串口未打开");
    } else {
        m_problem.clear();
        // The curve numbers go together with the curves: a DAC charted last time but not chosen
        // now must not keep its old one. The samples kept for the export stay, so one file can
        // span several runs.
        m_chart->clear();
        m_lastDac = 0;
        for (int &c : m_adcCurve)
            c = -1;
        for (int &c : m_fbCurve)
            c = -1;
        // Colours follow the position in the choice, not the DAC number: DACs 3 and 7 get colours
        // 0 and 1.
        int n = 0;
        for (int dac : dacs) {
            m_adcCurve[dac] = m_chart->addCurve(
                QStringLiteral("%1 ADC_OUT").arg(tr("编号%1").arg(dac)), curveColor(n, false));
            // Dashed: where the feedback equals the output the two lines lie on each other.
            m_fbCurve[dac] = m_chart->addCurve(QStringLiteral("%1 D_FB").arg(tr("编号%1").arg(dac)),
                curveColor(n, true), Qt::DashLine);
            ++n;
        }
        // Last, so that the curves exist before the first sample comes in.
        m_poller->start();
    }
    if (!m_problem.isEmpty())
        qWarning().noquote() << m_problem;
    showState();
    return m_problem.isEmpty();
}

// Curves and samples stay, for scrolling back and for the export.
void ReadbackPane::stop()
{
    m_poller->stop();
    showState();
}

const kr508::ChannelMap &ReadbackPane::channelMap() const
{
    return m_session->channelMap();
}

void ReadbackPane::showMapChanged()
{
    showState();
}

// Every sample is kept for the export, failed ones included; only a good one from a known DAC
// reaches the last values, the limit check and the chart.
void ReadbackPane::onSample(const kr508::RegisterReading &s)
{
    // The time is stored as milliseconds and UTC offset, enough for exportCsv() to rebuild the
    // same wall-clock time.
    const int offset = s.time.offsetFromUtc();
    const qint64 ms = s.time.toMSecsSinceEpoch();
    m_samples.push_back({ ms, offset, s.dac, s.fields, s.fault.kind });
    if (m_samples.size() > kKept)
        m_samples.pop_front();
    if (s.dac >= 1 && s.dac <= kDacs && !s.fault) {
        m_lastDac = s.dac;
        m_lastAdc = int(s.fields.ADC_OUT);
        m_lastFb = int(s.fields.D_FB);
        const int channel = s.fields.CH_TEST;
        // The limits are those of the channel the reading itself reports in CH_TEST, not of the
        // DAC number. A channel outside 1 to kChannels is not checked, and the range test has to
        // come before limits.channel().
        const kr508::ChannelMap &limits = channelMap();
        bool outside = false;
        if (limits.restricts() && channel >= 1 && channel <= kr508::ChannelMap::kChannels) {
            const kr508::ChannelLimits &l = limits.channel(channel);
            outside = !l.allows(int(s.fields.ADC_OUT));
            if (outside) {
                ++m_outside;
                // Label and description go into one arg() call, so a percent sign with a digit
                // inside the label is not taken for the next placeholder.
                qWarning().noquote()
                    << tr("编号%1 读回 ADC_OUT %2 超出 %3 的限值 (%4)")
                           .arg(s.dac)
                           .arg(s.fields.ADC_OUT)
                           .arg(limits.channelLabel(channel), limits.describe(channel));
            }
        }
        // A DAC without a curve in this run still updates the last values and the count of samples
        // outside.
        if (m_adcCurve[s.dac] >= 0) {
            // Only ADC_OUT is held to the limits, so only its point is marked; D_FB is appended
            // either way.
            if (outside)
                m_chart->mark(m_adcCurve[s.dac], ms, s.fields.ADC_OUT);
            else
                m_chart->append(m_adcCurve[s.dac], ms, s.fields.ADC_OUT);
            m_chart->append(m_fbCurve[s.dac], ms, s.fields.D_FB);
        }
    }
    showState();
}

// A problem from start() replaces the whole line until a later start succeeds; the counters show
// only when there is none.
void ReadbackPane::showState()
{
    QString text = m_problem;
    if (text.isEmpty()) {
        text = tr("%1: 已读 %2 次, 失败 %3 次, 超限 %4 次")
                   .arg(m_poller->isRunning() ? tr("读回中") : tr("已停止"))
                   .arg(m_poller->samplesTaken())
                   .arg(m_poller->samplesFailed())
                   .arg(m_outside);
        if (m_lastDac > 0)
            text += tr("; 最近 编号%1 ADC_OUT %2, D_FB %3")
                        .arg(m_lastDac)
                        .arg(m_lastAdc)
                        .arg(m_lastFb);
        if (channelMap().restricts())
            text += tr("; 通道表 %1").arg(channelMap().source());
    }
    m_state->setText(text);
    m_state->setToolTip(text);
}

// QSaveFile writes to a temporary file and puts it in place at commit(), so a failed export leaves
// an existing file as it was. With no samples the file holds just the header.
bool ReadbackPane::exportCsv(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray text = kr508::sampleCsvHeader().toLatin1() + '\n';
    for (const Kept &k : m_samples) {
        kr508::RegisterReading r;
        r.dac = k.dac;
        r.fields = k.fields;
        r.time = QDateTime::fromMSecsSinceEpoch(k.ms, Qt::OffsetFromUTC, k.offset);
        r.fault.kind = k.fault;
        text += kr508::sampleCsvLine(r).toLatin1() + '\n';
        // Written out in pieces of about 1 MiB (1 << 20 bytes), so a full store of 200000 samples
        // is never held as one text.
        if (text.size() > (1 << 20)) {
            file.write(text);
            text.clear();
        }
    }
    file.write(text);
    // The write() results need no check of their own: QSaveFile remembers a failed write, and
    // commit() then returns false.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void ReadbackPane::exportFromButton()
{
    const QString path = askCsvPath ? askCsvPath() : QString();
    // An empty path means cancelled: nothing is written or logged.
    if (path.isEmpty())
        return;
    QString error;
    if (exportCsv(path, &error))
        qDebug().noquote() << tr("读回数据已导出到 %1 (%2 条)").arg(path).arg(m_samples.size());
    else
        qWarning().noquote() << tr("读回数据导出失败: %1: %2").arg(path, error);
}
