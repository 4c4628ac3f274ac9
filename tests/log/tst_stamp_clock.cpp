// The clock that stamps log lines: the same wall-clock time as the local time, also in a zone
// a quarter hour off the hour (the test runs with TZ=Asia/Kathmandu, UTC+05:45), and a pinned
// clock passed through untouched.
#include "platform_clock.h"

#include <QtTest>

class TestStampClock : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { platform::setClock({}); }

    void printsTheLocalTime()
    {
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
        for (int i = 0; i < 200; ++i) {
            const QDateTime before = QDateTime::currentDateTime();
            const QDateTime stamp = platform::nowForStamp();
            const QDateTime after = QDateTime::currentDateTime();
            QVERIFY(before <= stamp && stamp <= after);
            QCOMPARE(stamp.offsetFromUtc(), 5 * 3600 + 45 * 60);
            QCOMPARE(stamp.toString(format), stamp.toLocalTime().toString(format));
        }
    }

    void pinnedClockAsItIs()
    {
        const QDateTime pinned(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
        platform::setClock([pinned] { return pinned; });
        const QDateTime stamp = platform::nowForStamp();
        QCOMPARE(stamp, pinned);
        QCOMPARE(stamp.timeSpec(), Qt::UTC);
        QCOMPARE(stamp.toString(QStringLiteral("hh:mm:ss.zzz")), QStringLiteral("03:04:05.678"));
    }
};

QTEST_MAIN(TestStampClock)
#include "tst_stamp_clock.moc"
