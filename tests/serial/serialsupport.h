// What the serial-port tests share: kr508-board run as a process of its own, and a
// pseudo-terminal of the test's own whose line settings the test reads back.
#ifndef TESTS_SERIAL_SERIALSUPPORT_H
#define TESTS_SERIAL_SERIALSUPPORT_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>
#include <csignal>
#include <termios.h>

class BoardProcess
{
public:
    // Always with --stats; extra options after it.
    explicit BoardProcess(const QStringList &options = {});
    ~BoardProcess();
    BoardProcess(const BoardProcess &) = delete;
    BoardProcess &operator=(const BoardProcess &) = delete;

    // The first line the board printed: the port to open. Empty when it did not start.
    QString path() const { return m_path; }
    // Stops it as an operator would (SIGTERM, or Ctrl+C's SIGINT) and returns what it printed
    // after the path.
    QString stop(int signal = SIGTERM);
    // After stop(): whether it ended by itself, and its exit status.
    bool endedByItself() const { return m_endedByItself; }
    int exitCode() const { return m_process.exitCode(); }

    // From the --stats text: the frames counted good or bad, -1 when absent.
    static int frames(const QString &stats, bool good);
    // The 256 codes, channel 1 first; empty when absent.
    static QVector<int> codes(const QString &stats);

private:
    QProcess m_process;
    QString m_path;
    bool m_endedByItself = false;
};

class TestPty
{
public:
    TestPty();
    ~TestPty();
    TestPty(const TestPty &) = delete;
    TestPty &operator=(const TestPty &) = delete;

    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slave; }
    int masterFd() const { return m_master; }
    // The line settings of the slave side as the last opener left them.
    termios line() const;

private:
    int m_master = -1;
    QString m_slave;
};

#endif
