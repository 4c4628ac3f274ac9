#ifndef KR508_CONTROLLERS_REMOTECONTROL_H
#define KR508_CONTROLLERS_REMOTECONTROL_H

#include <QCoreApplication>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

namespace kr508 {
class Session;
}
class QAction;
class QMenu;
class QSettings;
class QStatusBar;

// The window as the instrument server: the menu switch "远程控制" (remembered, off by default)
// serves the window's own session on the same ports as kr508ctl serve, loopback only. The status
// bar shows the clients connected; what a client sends goes to the log, and the codes its
// commands put on the board appear in the table as a step of their own, as if typed. The
// window stays usable: the server runs one line per turn of the event loop.
class RemoteControl : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    static constexpr quint16 kScpiPort = 5025;
    static constexpr quint16 kJsonPort = 5026;

    // Puts the codes the board now holds in the table, as one step named after the command.
    using ShowCodes = std::function<void(const QVector<int> &codes, const QString &command)>;
    // Shows a failure to the operator (the status bar's problem list).
    using ShowProblem = std::function<void(const QString &text)>;

    RemoteControl(kr508::Session *session, QStatusBar *bar, ShowCodes showCodes,
        ShowProblem showProblem, QObject *parent = nullptr);
    ~RemoteControl() override;

    // Where the switch is remembered as the operator changes it; null: not.
    void setSettings(QSettings *settings) { m_settings = settings; }
    void addMenuEntries(QMenu *menu);
    // The switch as remembered: on only when it was left on.
    void restoreSwitch();
    // Starts or stops serving. False, with errorString(), when it cannot listen; then it is off.
    bool setOn(bool on);
    bool isOn() const;
    // The ports to listen on (tests give 0: free ports).
    void setPorts(quint16 scpi, quint16 json);
    quint16 scpiPort() const;
    quint16 jsonPort() const;
    int clientCount() const;
    QString errorString() const { return m_error; }
    // The client whose command is running on the board now; empty between commands.
    QString activeClient() const { return m_activeClient; }
    QAction *action() const { return m_action; }
    void retranslate();

private:
    class WindowBoard;
    struct Serving;
    void showClients();

    kr508::Session *m_session;
    ShowCodes m_showCodes;
    ShowProblem m_showProblem;
    QSettings *m_settings = nullptr;
    QAction *m_action = nullptr;
    QPointer<QLabel> m_clients; // the status bar's; it may go first
    quint16 m_scpiPort = kScpiPort;
    quint16 m_jsonPort = kJsonPort;
    std::unique_ptr<Serving> m_serving;
    QString m_error;
    QString m_activeClient;
};

#endif
