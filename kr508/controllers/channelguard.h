#ifndef KR508_CONTROLLERS_CHANNELGUARD_H
#define KR508_CONTROLLERS_CHANNELGUARD_H

#include "channelmap.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QVector>
#include <bitset>
#include <functional>

namespace kr508 {
class Session;
struct Fault;
}
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QLabel;
class QSettings;
class QStatusBar;
class QTableWidget;
class QToolButton;

// The window's one channel map: loaded from the menu or the readback pane (and remembered),
// armed on the session whose gate every frame passes, named in the status bar, shown on the
// table (each cell's limits and volts in its tooltip, codes outside them greyed), checked at
// every entry (typed, pasted, imported, filled), and a ramp's progress in the status bar with a
// button that stops it.
class ChannelGuard : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    using ShowError = std::function<void(const QString &text)>;

    ChannelGuard(QTableWidget *table, kr508::Session *session, ShowError showError,
        QObject *parent = nullptr);

    // Where the map's path is remembered; the remembered map is loaded again now.
    void setSettings(QSettings *settings);
    // "载入通道表…" and "清除通道表".
    void addMenuEntries(QMenu *menu);
    // The armed map's name, always; the ramp's progress and its stop button while a ramp runs.
    void addStatusWidgets(QStatusBar *bar);
    // The reason a code of the table is outside its limits, shown under the table while one is;
    // for the caller's layout.
    QWidget *addReasonRow(QWidget *parent);
    QLabel *reasonLabel() const { return m_reasonText; }

    // A map file: refused whole with the error box (the map before stays); true when loaded.
    bool loadMap(const QString &path);
    // The open dialog, then loadMap: what every control that loads a map does.
    void chooseMap();
    void clearMap();
    const kr508::ChannelMap &map() const;

    // The cell's code as typed: a code, or a voltage ("1.25V") of a channel with volts. False
    // with *why empty when text is neither, with *why set when it is a voltage refused.
    bool codeFromEntry(int row, int column, const QString &text, int *code, QString *why) const;
    // Whether the code may go into the cell (0-based); *why names channel, value and limit.
    bool allows(int row, int column, int code, QString *why) const;
    // A whole new table: refused, with *why, when a code lies outside its channel's limits. In
    // the same-value mode (sameValue) the table must carry one code, which then fills every
    // cell: a change that sets cells to one code sets all of them to it.
    bool vetCodes(
        QVector<int> *codes, const QVector<int> &before, bool sameValue, QString *why) const;
    // Shows the limits of every cell (tooltips, grey) for the codes the table holds now.
    void showLimits();
    void showCell(int row, int column);

    // The open dialog; empty for cancel. Replaceable.
    std::function<QString()> askMapPath;
    // Told after the armed map changed.
    std::function<void()> mapChanged;
    // Told when a ramp ended short of its target: the codes the board holds.
    std::function<void(const kr508::Codes &held)> rampStoppedAt;
    QLabel *mapLabel() const { return m_mapLabel; }
    QProgressBar *progressBar() const { return m_progress; }
    QToolButton *stopButton() const { return m_stop; }
    void retranslate();

private:
    void rampStarted(int frames);
    void rampProgress(int frame, int frames);
    void rampEnded(const kr508::Fault &fault, const kr508::Codes &held);
    void armed();

    QTableWidget *m_table;
    kr508::Session *m_session;
    ShowError m_showError;
    QSettings *m_settings = nullptr;
    QAction *m_loadAction = nullptr;
    QAction *m_clearAction = nullptr;
    QLabel *m_mapLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    QToolButton *m_stop = nullptr;
    QWidget *m_reason = nullptr;
    QLabel *m_reasonText = nullptr;
    std::bitset<256> m_outside;
    void showReason();
};

#endif
