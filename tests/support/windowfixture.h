#ifndef TESTS_SUPPORT_WINDOWFIXTURE_H
#define TESTS_SUPPORT_WINDOWFIXTURE_H

#include "boxcatcher.h"
#include "logcapture.h"
#include "mainwindow.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <initializer_list>
#include <memory>

class QComboBox;
class QTableWidgetItem;

// One real MainWindow on the stand-in's default world, in a fresh current directory, with the
// clock pinned and the sleeps recorded (each one advances the pinned clock). Every message box
// is closed and kept; every Qt message sent after the window was built is kept.
class WindowFixture
{
public:
    enum class Pane {
        Fed, // messages also reach the window's log pane, as in the program
        Skipped // only kept here
    };

    static const QDateTime kStart; // 2024-01-02 03:04:05 local time

    explicit WindowFixture(Pane pane = Pane::Skipped);
    virtual ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    MainWindow &window() { return *m_window; }
    const MainWindow &window() const { return *m_window; }

    template <class T> T *child(const char *objectName) const
    {
        return static_cast<T *>(widget(objectName));
    }
    QComboBox *combo(const char *objectName) const;
    // The texts of a combo box's entries, in order.
    QStringList items(const char *comboName) const;
    QTableWidgetItem *cell(int row, int column) const;
    // The codes the 256 cells show, index row * 16 + column.
    QVector<int> cellCodes() const;

    // Presses a button as the operator would: a disabled button does nothing.
    void click(const char *objectName);
    // Runs a handler by name, whatever the state of its button.
    void invoke(const char *slotName);
    // "1" for each enabled widget, "0" for each disabled one, in the order given.
    QString enabled(std::initializer_list<const char *> objectNames) const;
    // The enable patterns of the device panel: serial list, open, close, set-parameters; SPI
    // list, open, close, init. The patterns the panel shows are the kUart* and kSpi* below.
    QString serialPattern() const;
    QString spiPattern() const;
    static const QString kUartClosed; // "1100"
    static const QString kUartOpen; // "0011"
    static const QString kSpiClosed; // "1101"
    static const QString kSpiOpen; // "0011"

    // Starts the window's device watch with its once-a-second timer stopped: the test runs each
    // check itself (MainWindow::mw_checkDevices).
    void watchDevicesByHand();

    // Refresh and open the first serial device; true when the panel went to its open pattern.
    bool openUart();
    // Select a command, group and subgroup and press send.
    void sendVoltage(int command, int group, int subGroup);

    QList<ShownBox> takeBoxes();
    // Takes the boxes and checks they were these failure boxes, in order: each titled "ERROR"
    // with the buttons Yes and No, Yes the default. An empty list: no box was shown.
    void expectErrorBoxes(const QStringList &texts);
    QStringList takeLog();
    QStringList log() const;
    // The lines that begin with prefix, in order, without taking them.
    QStringList logLinesStartingWith(const QString &prefix) const;
    QVector<unsigned> takeSleeps();
    unsigned sleptMs() const { return m_slept; }

    void advanceClock(qint64 ms) { m_now = m_now.addMSecs(ms); }
    QDateTime now() const { return m_now; }

    QDir dir() const { return QDir(m_dir.path()); }
    QString dirPath() const { return m_dir.path(); }
    QStringList recordingFiles() const;
    // The lines of a file in the fixture's directory; none when it cannot be read.
    QStringList recordedLines(const QString &fileName) const;
    static QByteArray uartWritten(int index);
    // Bridge 0 answers with bytes during the window's next wait, as the board answers a register
    // read request; bytes already waiting before a request are the read's to discard.
    void replyDuringNextWait(const QByteArray &bytes)
    {
        m_reply = bytes;
        m_replyArmed = true;
    }

protected:
    // Runs inside every wait of the window, once the pinned clock has moved on.
    virtual void slept(unsigned ms) { Q_UNUSED(ms) }
    // Destroys the window, its last messages still kept. A fixture that overrides slept() calls
    // it from its own destructor, so the waits of the window's closing still reach the override.
    void closeWindow();

private:
    QWidget *widget(const char *objectName) const;

    QTemporaryDir m_dir;
    QString m_previousDir;
    QDateTime m_now;
    QVector<unsigned> m_sleeps;
    unsigned m_slept = 0;
    QByteArray m_reply;
    bool m_replyArmed = false;
    std::unique_ptr<BoxCatcher> m_boxes;
    // Declared before the window: it outlives it, so the window's last messages are kept too.
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<MainWindow> m_window;
};

#endif
