// One real MainWindow on the stand-in's default world, for the fault, unplug and stress tests:
// a fresh current directory, a pinned clock, waits that cost no time, every message box answered
// and kept, every Qt message kept.
#ifndef TESTS_RELIABILITY_RELFIXTURE_H
#define TESTS_RELIABILITY_RELFIXTURE_H

#include "mainwindow.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class APP_Icd;
class DRV_Spi;
class DRV_Uart;
class QComboBox;
class BoxAnswerer;

struct ShownBox
{
    QString title;
    QString text;
    bool yesNo = false; // exactly the buttons Yes and No
    bool yesDefault = false;
};

class RelFixture
{
public:
    enum class Pane {
        Fed, // messages also reach the window's log pane, as in the program
        Skipped // only kept here: for long runs, where the pane would only cost time
    };

    static const QDateTime kStart; // 2024-01-02 03:04:05 local time

    explicit RelFixture(Pane pane = Pane::Fed);
    ~RelFixture();
    RelFixture(const RelFixture &) = delete;
    RelFixture &operator=(const RelFixture &) = delete;

    MainWindow &window() { return *m_window; }
    APP_Icd &icd() const;
    DRV_Uart &uart() const;
    DRV_Spi &spi() const;

    template <class T> T *child(const char *objectName) const
    {
        return static_cast<T *>(widget(objectName));
    }
    QComboBox *combo(const char *objectName) const;

    // Presses a button as the operator would: a disabled one does nothing.
    void click(const char *objectName);
    // Refresh and open the first serial (SPI) device; true when the panel shows it open.
    bool openUart();
    bool openSpi();

    // "1" for each enabled widget, "0" for each disabled one: list, open, close, set-up button.
    QString serialPattern() const;
    // list, open, close.
    QString spiPattern() const;

    QList<ShownBox> takeBoxes();
    QStringList takeLog();
    QStringList log() const;
    // The window's log pane, once the queued lines have arrived.
    QString pane();

    void advanceClock(qint64 ms) { m_now = m_now.addMSecs(ms); }
    QDateTime now() const { return m_now; }
    unsigned sleptMs() const { return m_slept; }
    // Runs inside every wait of the window (the close settle time, the reply wait), after the
    // time has passed: how a test unplugs a bridge in the middle of an action.
    void setDuringWait(std::function<void(unsigned ms)> hook) { m_duringWait = std::move(hook); }

    QDir dir() const { return QDir(m_dir.path()); }
    QString dirPath() const { return m_dir.path(); }
    QStringList recordingFiles() const;
    // The lines of a recording file in the fixture's directory.
    QStringList recordedLines(const QString &fileName) const;
    static QByteArray uartWritten(int index);

private:
    QWidget *widget(const char *objectName) const;

    QTemporaryDir m_dir;
    QString m_previousDir;
    QDateTime m_now;
    unsigned m_slept = 0;
    std::function<void(unsigned)> m_duringWait;
    std::unique_ptr<BoxAnswerer> m_boxes;
    std::unique_ptr<MainWindow> m_window;
};

#endif
