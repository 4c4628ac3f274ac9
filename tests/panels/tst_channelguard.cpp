// The window under a channel map, against the stand-in: codes outside a channel's limits are
// refused at entry, whichever way they come; a cell takes volts; a send ramps through the
// session's queue with its progress and a stop button in the status bar.
#include "ch347sim.h"
#include "channelguard.h"
#include "session.h"
#include "statusview.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>
#include <memory>

namespace {

enum Command { kZero = 0, kSameValue = 1, kDifferentValues = 2 };

// Channel 17 (row 2, column 1) up to 800; every channel 100 a frame, 1 mV a code.
const char kMap[] = R"({"defaults": {"max_step": 100, "step_ms": 10, "volts_per_code": 0.001},
    "channels": {"17": {"name": "P1", "max": 800}}})";
constexpr int kStepMs = 10; // the map's step_ms

// Runs the event loop until a step set now on the session's queue, kStepMs ahead, has run:
// every step the queue set before it has come due by then, so a frame a stopped ramp had left
// would have been sent.
bool queueStepsRunOut(kr508::Session *session)
{
    QSignalSpy idle(&session->queue(), &kr508::WorkQueue::idle);
    session->queue().enqueue(
        [](kr508::WorkQueue::Done done) { done.after(kStepMs, [done] { done(); }); });
    return idle.wait(5000);
}

} // namespace

class ChannelGuardTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;
    QTemporaryDir m_dir;

    MainWindow &w() { return fx->window(); }
    ChannelGuard *guard() { return w().mw_channelGuard(); }
    QTableWidget *table() const { return fx->child<QTableWidget>("tableWidget_volInput"); }
    QString writeFile(const QString &name, const QByteArray &text)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
    void select(int row, int column)
    {
        table()->clearSelection();
        table()->setCurrentCell(row, column);
    }

private slots:
    void init()
    {
        fx.reset(new WindowFixture);
        // What the board holds starts at 0 in every case.
        w().mw_boardSession()->setStateDirectory(m_dir.filePath("state"));
        QDir(m_dir.filePath("state")).removeRecursively();
        QVERIFY(guard()->loadMap(writeFile("map.json", kMap)));
        fx->takeLog();
    }
    void cleanup() { fx.reset(); }

    void badMapIsRefused()
    {
        QVERIFY(
            !guard()->loadMap(writeFile("bad.json", R"({"channels": {"3": {"max_step": 0}}})")));
        fx->expectErrorBoxes({ QStringLiteral("载入通道表失败：%1: channel 3: max_step 0 is not a "
                                              "step 1-1023")
                                   .arg(m_dir.filePath("bad.json")) });
        // The map before stays.
        QCOMPARE(guard()->map().channel(17).max, 800);
    }

    void mapIsRemembered()
    {
        const QString store = m_dir.filePath("kr508.ini");
        {
            QSettings settings(store, QSettings::IniFormat);
            w().mw_useSettings(&settings);
            QVERIFY(guard()->loadMap(m_dir.filePath("map.json")));
            w().mw_useSettings(nullptr);
        }
        fx.reset(new WindowFixture);
        QCOMPARE(guard()->map().channel(17).max, 1023);
        QSettings settings(store, QSettings::IniFormat);
        w().mw_useSettings(&settings);
        QCOMPARE(guard()->map().channel(17).max, 800);
        guard()->clearMap();
        w().mw_useSettings(nullptr);
        fx.reset(new WindowFixture);
        QSettings again(store, QSettings::IniFormat);
        w().mw_useSettings(&again);
        QCOMPARE(guard()->map().channel(17).max, 1023);
        w().mw_useSettings(nullptr);
    }

    void limitsInTheTooltip()
    {
        const QString tip = fx->cell(1, 0)->toolTip();
        QVERIFY2(tip.contains("channel 17 (P1)：min 0, max 800, max step 100"), qPrintable(tip));
        QVERIFY2(tip.contains("0 = 0.0000 V"), qPrintable(tip));
    }

    void typedOutsideIsRefused()
    {
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        fx->cell(1, 0)->setText("801");
        fx->expectErrorBoxes({ QStringLiteral("channel 17 (P1)：801超出限制（min 0, max 800, max "
                                              "step 100, 10 ms a step, 0.0000 V to 0.8000 V）") });
        QCOMPARE(fx->cell(1, 0)->text(), QStringLiteral("0"));
        fx->cell(1, 1)->setText("801"); // channel 18 may
        QCOMPARE(fx->cellCodes().at(17), 801);
    }

    void sameValueOutsideAnyChannelIsRefused()
    {
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kSameValue);
        fx->cell(0, 0)->setText("900"); // fills every cell, channel 17 too
        QCOMPARE(fx->takeBoxes().size(), 1);
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 0));
    }

    void cellTakesVolts()
    {
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        fx->cell(0, 3)->setText("0.25V");
        QCOMPARE(fx->cell(0, 3)->text(), QStringLiteral("250"));
        QCOMPARE(fx->cellCodes().at(3), 250);
        fx->cell(1, 0)->setText("0.9 V"); // code 900, above channel 17's max
        QCOMPARE(fx->takeBoxes().size(), 1);
        QCOMPARE(fx->cell(1, 0)->text(), QStringLiteral("0"));
    }

    void pastedImportedFilledOutsideAreRefused()
    {
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        QApplication::clipboard()->setText(QStringLiteral("900"));
        select(1, 0);
        QVERIFY(!w().mw_pasteClipboard());
        QCOMPARE(fx->takeBoxes().size(), 1);

        QByteArray grid;
        for (int k = 0; k < 256; ++k)
            grid += QByteArray(k == 16 ? "1000" : "5") + (k % 16 == 15 ? "\n" : ",");
        QVERIFY(!w().mw_importCodes(writeFile("codes.csv", grid)));
        QCOMPARE(fx->takeBoxes().size(), 1);

        select(1, 0);
        QVERIFY(!w().mw_fillSelection(QStringLiteral("1001")));
        QCOMPARE(fx->takeBoxes().size(), 1);
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 0));
    }

    void codesOutsideAreMarked()
    {
        // Codes from before the map are shown in red with a warning sign, not changed, and the
        // reason is said under the table.
        guard()->clearMap();
        QVERIFY(w().mw_applyCodes(QVector<int>(256, 900), QStringLiteral("before the map")));
        QLabel *reason = guard()->reasonLabel();
        QVERIFY(reason && !reason->isVisibleTo(&w()));
        QVERIFY(guard()->loadMap(m_dir.filePath("map.json")));
        const QColor red = fx->cell(1, 0)->foreground().color();
        QVERIFY2(red.red() > 150 && red.green() < 60 && red.blue() < 60, qPrintable(red.name()));
        QVERIFY(!fx->cell(1, 0)->icon().isNull());
        QCOMPARE(fx->cell(0, 0)->foreground().style(), Qt::NoBrush);
        QVERIFY(fx->cell(0, 0)->icon().isNull());
        QVERIFY(reason->isVisibleTo(&w()));
        QCOMPARE(reason->text(),
            QStringLiteral("码值超出限制：channel 17 (P1) 为 900（min 0, max 800, max step 100, "
                           "10 ms a step, 0.0000 V to 0.8000 V）"));

        // Back inside: plain again, and nothing to say.
        QVERIFY(w().mw_applyCodes(QVector<int>(256, 800), QStringLiteral("inside")));
        QCOMPARE(fx->cell(1, 0)->foreground().style(), Qt::NoBrush);
        QVERIFY(fx->cell(1, 0)->icon().isNull());
        QVERIFY(!reason->isVisibleTo(&w()));
    }

    void sendRampsAndStops()
    {
        QVERIFY(fx->openUart());
        kr508::Session *session = w().mw_boardSession();
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kSameValue);
        fx->cell(0, 0)->setText("500");
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 500));
        auto *progress = fx->child<QProgressBar>("progressBar_ramp");
        auto *stop = fx->child<QToolButton>("toolButton_stopRamp");
        QVERIFY(progress && stop);
        QVERIFY(progress->isHidden());

        fx->sendVoltage(kSameValue, 0, 0);
        // The first frame goes at once; the others wait their 10 ms on the queue's timer.
        QVERIFY(session->rampActive());
        QVERIFY(!progress->isHidden());
        QVERIFY(!stop->isHidden());
        QCOMPARE(progress->value(), 1);
        QCOMPARE(progress->maximum(), 5);
        // Its text fits on one line of the bar.
        QVERIFY(
            progress->minimumWidth() > progress->fontMetrics().horizontalAdvance(progress->text()));
        QCOMPARE(ch347sim_code(0, 1), 100);
        // Stopped before its next frame: the board stays where the first one put it.
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(!session->rampActive());
        QVERIFY(progress->isHidden());
        QVERIFY(stop->isHidden());
        QCOMPARE(ch347sim_frames(0, 1), 1);
        QVERIFY(session->lastFault().text.contains(
            QStringLiteral("stopped after frame 1 of 5; the board holds channels 1-256 at 100")));
        // Said once in the status bar, not as "stopped: stopped after ...".
        QCOMPARE(w().mw_statusView()->message(), session->lastFault().text);
        QVERIFY(fx->takeBoxes().isEmpty());
        QVERIFY(queueStepsRunOut(session)); // the frames the ramp had left do not come
        QCOMPARE(ch347sim_frames(0, 1), 1);
        // The table shows what the board holds; the target is one undo step away.
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 100));
        QCOMPARE(w().mw_tableCodes(), QVector<int>(256, 100));
        QUndoStack *undo = w().mw_tableUndoStack();
        QCOMPARE(undo->undoText(), QStringLiteral("渐变停止处"));
        undo->undo();
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 500));
        QCOMPARE(ch347sim_frames(0, 1), 1);

        // Sent again, it goes on from where the board stands, to the table of that moment; a
        // cell edited while the ramp waits keeps its code in the table.
        fx->sendVoltage(kSameValue, 0, 0);
        QVERIFY(session->rampActive());
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        fx->cell(0, 5)->setText("7");
        QVERIFY(session->queue().runUntilIdle(5000));
        QCOMPARE(w().mw_tableCodes().at(5), 7);
        QCOMPARE(ch347sim_code(0, 6), 500);
        QCOMPARE(ch347sim_code(0, 256), 500);
        QCOMPARE(ch347sim_frames(0, 1), 5); // 200, 300, 400, 500 after the first
    }

    // Either control that loads a map arms the session's one map: the status bar names it, and
    // a code above a limit already in the table is refused when sent.
    void everyLoadArmsTheMap_data()
    {
        QTest::addColumn<bool>("fromPane");
        QTest::newRow("menu") << false;
        QTest::newRow("readback pane") << true;
    }
    void everyLoadArmsTheMap()
    {
        QFETCH(bool, fromPane);
        QVERIFY(fx->openUart());
        guard()->clearMap();
        auto *label = fx->child<QLabel>("label_channelMap");
        QVERIFY(label && !label->isHidden());
        QCOMPARE(label->text(), QStringLiteral("无通道映射"));
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        fx->cell(1, 0)->setText("900");
        const QString path = m_dir.filePath("map.json");
        guard()->askMapPath = [path] { return path; };
        if (fromPane) {
            w().mw_showReadback(true);
            fx->click("pushButton_readbackMap");
            QVERIFY(fx->child<QLabel>("label_readbackState")->text().contains(path));
        } else {
            w().findChild<QAction *>(QStringLiteral("action_loadChannelMap"))->trigger();
        }
        QCOMPARE(label->text(), QStringLiteral("通道映射：map.json"));
        QCOMPARE(w().mw_boardSession()->channelMap().channel(17).max, 800);
        fx->sendVoltage(kDifferentValues, 0, 0);
        fx->expectErrorBoxes({ QStringLiteral(
            "channel 17 (P1): 900 above its max 800 (0.9000 V, limit 0.8000 V)") });
        QCOMPARE(ch347sim_frames(0, 1) + ch347sim_frames(0, 0), 0);
        QCOMPARE(ch347sim_uart_written(0, nullptr, 0), 0L);
    }

    void armedMapNamedInEnglish()
    {
        auto *label = fx->child<QLabel>("label_channelMap");
        QVERIFY(w().mw_setLanguage(QStringLiteral("en")));
        QCOMPARE(label->text(), QStringLiteral("channel map: map.json"));
        guard()->clearMap();
        QCOMPARE(label->text(), QStringLiteral("no channel map"));
        QVERIFY(w().mw_setLanguage(QStringLiteral("zh")));
        QCOMPARE(label->text(), QStringLiteral("无通道映射"));
    }

    // Frames a minute apart: the stop button, closing the window and the window going each end
    // the ramp at once, after its first whole frame, never after the minute's wait.
    void minuteRampStops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the stop button") << "stop";
        QTest::newRow("the window closed") << "close";
        QTest::newRow("the window gone") << "destroy";
    }
    void minuteRampStops()
    {
        QFETCH(QString, how);
        QVERIFY(guard()->loadMap(
            writeFile("slow.json", R"({"defaults": {"max_step": 100, "step_ms": 60000}})")));
        QVERIFY(fx->openUart());
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kSameValue);
        fx->cell(0, 0)->setText("500");
        kr508::Session *session = w().mw_boardSession();
        QString ended;
        int written = 0;
        QObject watcher;
        connect(session, &kr508::Session::rampEnded, &watcher,
            [&ended](const kr508::Fault &fault, const kr508::Codes &) { ended = fault.text; });
        connect(session, &kr508::Session::frameWritten, &watcher, [&written] { ++written; });
        fx->sendVoltage(kSameValue, 0, 0);
        QVERIFY(session->rampActive());
        if (how == "stop")
            QTest::mouseClick(fx->child<QToolButton>("toolButton_stopRamp"), Qt::LeftButton);
        else if (how == "close")
            QVERIFY(w().close());
        else
            fx.reset();
        // Ended before the call returned: nothing waited for the next frame.
        QCOMPARE(ended,
            QStringLiteral("stopped after frame 1 of 5; the board holds channels 1-256 at 100"));
        QCOMPARE(written, 1);
        if (!fx)
            fx.reset(new WindowFixture); // for cleanup()
        else
            QVERIFY(!w().mw_boardSession()->rampActive());
    }

    void closingTheWindowStopsTheRamp()
    {
        QVERIFY(fx->openUart());
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kSameValue);
        fx->cell(0, 0)->setText("500");
        fx->sendVoltage(kSameValue, 0, 0);
        QVERIFY(w().mw_boardSession()->rampActive());
        QString ended;
        QObject watcher;
        connect(w().mw_boardSession(), &kr508::Session::rampEnded, &watcher,
            [&ended](const kr508::Fault &fault, const kr508::Codes &) { ended = fault.text; });
        fx.reset();
        // It ends after its one whole frame and says where the board stands; the timers of the
        // frames it had left go with the session.
        QCOMPARE(ended,
            QStringLiteral("stopped after frame 1 of 5; the board holds channels 1-256 at 100"));
        // A timer set now comes due after every step the ramp had set: none of them runs.
        bool due = false;
        QTimer::singleShot(kStepMs, [&due] { due = true; });
        QTRY_VERIFY_WITH_TIMEOUT(due, 5000);
        fx.reset(new WindowFixture); // for cleanup()
    }

    void sendOutsideIsRefused()
    {
        QVERIFY(fx->openUart());
        guard()->clearMap();
        fx->combo("comboBox_icdCmd")->setCurrentIndex(kDifferentValues);
        fx->cell(1, 0)->setText("900");
        QVERIFY(guard()->loadMap(m_dir.filePath("map.json")));
        fx->sendVoltage(kDifferentValues, 0, 0);
        fx->expectErrorBoxes({ QStringLiteral(
            "channel 17 (P1): 900 above its max 800 (0.9000 V, limit 0.8000 V)") });
        QCOMPARE(ch347sim_frames(0, 1), 0);
    }
};

QTEST_MAIN(ChannelGuardTest)
#include "tst_channelguard.moc"
