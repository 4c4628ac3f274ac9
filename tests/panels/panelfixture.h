#ifndef TESTS_PANELS_PANELFIXTURE_H
#define TESTS_PANELS_PANELFIXTURE_H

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

class QAbstractButton;
class QComboBox;
class QTableWidgetItem;

// A message box the window opened, as the operator saw it; the fixture answers it with Yes.
struct ShownBox
{
    QString title;
    QString text;
    bool yesNoButtons = false;
    bool yesIsDefault = false;
};

class BoxCatcher;

// One real MainWindow on the stand-in's default world, in a fresh current directory, with the
// clock pinned and the sleeps recorded (each one advances the pinned clock). Every message box
// is closed and kept; every Qt message sent after the window was built is kept.
class PanelFixture
{
public:
    static const QDateTime kStart; // 2024-01-02 03:04:05 local time

    PanelFixture();
    ~PanelFixture();
    PanelFixture(const PanelFixture &) = delete;
    PanelFixture &operator=(const PanelFixture &) = delete;

    MainWindow &window() { return *m_window; }

    template <class T> T *child(const char *objectName) const
    {
        return static_cast<T *>(findWidget(objectName));
    }
    QComboBox *combo(const char *objectName) const;
    QTableWidgetItem *cell(int row, int column) const;

    // Presses a button as the operator would: a disabled button does nothing.
    void click(const char *objectName);
    // Runs a handler by name, whatever the state of its button.
    void invoke(const char *slotName);
    // "1" for each enabled widget, "0" for each disabled one, in the order given.
    QString enabled(std::initializer_list<const char *> objectNames) const;

    // Refresh and open the first serial device; true when the panel went to its open pattern.
    bool openUart();
    // Select a command, group and subgroup and press send.
    void sendVoltage(int command, int group, int subGroup);

    QList<ShownBox> takeBoxes();
    QStringList takeLog();
    // The lines that begin with prefix, in order, without taking them.
    QStringList logLinesStartingWith(const QString &prefix) const;
    QVector<unsigned> takeSleeps();

    void advanceClock(qint64 ms) { m_now = m_now.addMSecs(ms); }
    QDateTime now() const { return m_now; }

    QDir dir() const { return QDir(m_dir.path()); }
    QStringList recordingFiles() const;
    static QByteArray uartWritten(int index);

private:
    QWidget *findWidget(const char *objectName) const;

    QTemporaryDir m_dir;
    QString m_previousDir;
    QDateTime m_now;
    QVector<unsigned> m_sleeps;
    std::unique_ptr<BoxCatcher> m_boxes;
    std::unique_ptr<MainWindow> m_window;
};

#endif
