// The readback pane below the voltage table or beside the log: the DACs to watch and the
// interval, start and stop; a strip chart of ADC_OUT and D_FB a DAC over time (pause, scroll
// back), the register map beside it, and the samples taken exported as CSV. With a channel map, a
// sample whose ADC_OUT lies outside the limits of the channel its DAC reads is marked on the chart
// and logged. The samples come from the core's poller on the window's session, so they share its
// one queue with every frame the window sends.
#ifndef KR508_READBACKPANE_H
#define KR508_READBACKPANE_H

#include "channelmap.h"
#include "session.h"

#include <QCoreApplication>
#include <QMargins>
#include <QObject>
#include <QVector>
#include <deque>
#include <functional>

class QGroupBox;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QWidget;
class RegisterMap;

namespace kr508 {
class ReadbackPoller;
class StripChart;
}

class ReadbackPane : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    static constexpr int kDacs = 20;
    // Samples kept for the export (the oldest go first), and points a chart curve keeps.
    static constexpr std::size_t kKept = 200000;

    // map: the register map, which has listened to the session since the window was made; the
    // pane's widget is made here, for the window's layout to take.
    ReadbackPane(kr508::Session *session, RegisterMap *map, QObject *parent = nullptr);
    ~ReadbackPane() override;

    QGroupBox *widget() const { return m_widget; }
    kr508::ReadbackPoller *poller() const { return m_poller; }
    kr508::StripChart *chart() const { return m_chart; }
    RegisterMap *registerMap() const { return m_map; }

    QVector<int> chosenDacs() const;
    void setChosenDacs(const QVector<int> &dacs);
    void setIntervalMs(int ms);
    // Starts sampling the chosen DACs (their curves start again); false, with the reason in the
    // pane's line and the log, when none is chosen or the UART is closed.
    bool start();
    void stop();

    // The map the limits come from: the session's, the one the gate holds every frame to.
    const kr508::ChannelMap &channelMap() const;
    // The pane's line again, after the session's map changed.
    void showMapChanged();
    int samplesOutside() const { return m_outside; }

    std::size_t samplesKept() const { return m_samples.size(); }
    // Every sample kept, as kr508ctl monitor --csv writes them. False with *error.
    bool exportCsv(const QString &path, QString *error = nullptr) const;
    // Where the export goes; empty for cancel. A file dialog unless replaced.
    std::function<QString()> askCsvPath;
    // The pane's "通道表…" button: the window's one way to load and arm a map.
    std::function<void()> chooseMap;

    // Low enough for the log area of a laptop's screen: a lower chart, no title (its tab has it).
    void setCompact(bool on);
    bool isCompact() const { return m_compact; }

    void retranslate();

private:
    static constexpr int kChartHeight = 220;
    static constexpr int kCompactChartHeight = 110;

    struct Kept
    {
        qint64 ms;
        int offset;
        int dac;
        ParsedData fields;
        kr508::Fault::Kind fault;
    };
    void onSample(const kr508::RegisterReading &sample);
    void exportFromButton();
    void showState();

    kr508::Session *m_session;
    kr508::ReadbackPoller *m_poller;
    QGroupBox *m_widget;
    QVBoxLayout *m_top = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    bool m_compact = false;
    QMargins m_margins;
    QToolButton *m_dacButtons[kDacs] = {};
    QLabel *m_dacLabel = nullptr;
    QLabel *m_intervalLabel = nullptr;
    QSpinBox *m_interval = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_loadMap = nullptr;
    QLabel *m_state = nullptr;
    QTabWidget *m_tabs = nullptr;
    kr508::StripChart *m_chart = nullptr;
    RegisterMap *m_map = nullptr;
    // The chart's curves of each DAC: ADC_OUT, D_FB; -1 when not charted.
    int m_adcCurve[kDacs + 1] = {};
    int m_fbCurve[kDacs + 1] = {};
    std::deque<Kept> m_samples;
    int m_outside = 0;
    // The last good sample: what the log pane no longer shows line by line.
    int m_lastDac = 0, m_lastAdc = 0, m_lastFb = 0;
    QString m_problem;
};

#endif
