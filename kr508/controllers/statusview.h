#ifndef KR508_CONTROLLERS_STATUSVIEW_H
#define KR508_CONTROLLERS_STATUSVIEW_H

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace kr508 {
class Session;
struct Fault;
}
class QComboBox;
class QAction;
class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolButton;

// The status bar: the state of both sides and the recording file, the outcome of what the
// operator last asked for (a success, or a failure highlighted), and the count of problems of
// this run, which lists them when clicked.
class StatusView : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    // The device panel's lists and parameter boxes, as the status shows them.
    struct Panel
    {
        QComboBox *spiDevices = nullptr;
        QComboBox *spiMode = nullptr;
        QComboBox *spiClock = nullptr;
        QComboBox *spiOrder = nullptr;
        QComboBox *uartDevices = nullptr;
        QComboBox *uartBaud = nullptr;
        QComboBox *uartParity = nullptr;
        QComboBox *uartStop = nullptr;
        QComboBox *uartData = nullptr;
    };
    // One problem of this run, as the list shows it.
    struct Problem
    {
        QDateTime time;
        QString kind; // what went wrong, in a word or two ("write failed"); may be empty
        QString text;
        QString client; // the remote client whose command it was; empty: the operator's
    };
    // The parameters a set or init applied, for the status.
    enum class Applied { UartOpened, UartClosed, UartLine, SpiOpened, SpiClosed, SpiInit };

    // session: whose devices and recording file the status shows.
    StatusView(
        QStatusBar *bar, kr508::Session *session, const Panel &panel, QObject *parent = nullptr);

    // Shows every fault of session as a problem and the outcome of each frame, reply, open and
    // close as a success.
    void follow(kr508::Session *session);
    // The operator's words for a kind of fault ("写入失败"), in the current language.
    static QString kindText(const kr508::Fault &fault);
    void addFault(const kr508::Fault &fault);
    // Shows the state of both sides and the recording file.
    void refresh();
    // What a button applied, once its handler returned; failed when it showed a failure box.
    void noteApplied(Applied what, bool failed);
    // A success of an operator's action: shown until the next outcome. Successes come a frame
    // at a time in a script or ramp: the label (a selectable text, laid out again for each)
    // shows the first at once and then the latest at most every kSuccessEveryMs.
    void showSuccess(const QString &text);
    // A success whose text is made again in the language after a switch.
    void showSuccess(std::function<QString()> text);
    static constexpr int kSuccessEveryMs = 100;
    // A problem: shown highlighted and added to the list.
    void addProblem(const QString &kind, const QString &text);
    const QList<Problem> &problems() const { return m_problems; }
    void clearProblems();
    // The last outcome shown, success or failure; empty at first.
    QString message() const;
    bool messageIsProblem() const { return m_messageIsProblem; }
    // The problem count's button; clicked, it lists the problems.
    QToolButton *problemButton() const { return m_problemButton; }
    // The list of problems as a dialog (not modal), built on first use.
    QWidget *showProblemList();
    // A remote client's problem (a command of its refused): listed under the client, counted
    // apart from the operator's, and not shown as the outcome of the operator's last action.
    void addClientProblem(const QString &client, const QString &kind, const QString &text);
    // The client whose command is running, asked of each fault the session reports; empty:
    // the operator's. Null: every fault is the operator's.
    std::function<QString()> faultClient;
    // Copies the problems chosen in the list (all when none is) to the clipboard, a line each:
    // time, kind and text, tab-separated.
    void copyProblems();
    void retranslate();

private:
    void showCount();
    void fillList();
    QString problemsText(bool chosenOnly) const;
    // shown: the status bar's words for it.
    void addProblem(const QString &kind, const QString &text, const QString &shown);
    void showLatestSuccess();

    QStatusBar *m_bar;
    kr508::Session *m_session;
    Panel m_panel;
    QLabel *m_spi;
    QLabel *m_uart;
    QLabel *m_record;
    QLabel *m_message;
    QToolButton *m_problemButton;
    QWidget *m_list = nullptr;
    QAction *m_copyAction = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QList<Problem> m_problems;
    bool m_messageIsProblem = false;
    QString m_success; // the latest success, shown or still to show
    std::function<QString()> m_successText; // makes it in the language now
    QTimer *m_successTimer;
    QString m_uartApplied; // the line parameters last set on the open device
    QString m_spiApplied;
};

#endif
