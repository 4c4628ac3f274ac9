// The window's readback pane on the stand-in: made when the view menu first shows it, sampling
// the chosen DACs onto the chart, samples outside the channel map's limits marked and logged,
// CSV export, the register map's configured and read values with differences marked, a DAC
// chosen there going into the register panel, its texts whole when shown, and the chart's
// legend an entry a DAC and field, whole, on a laptop's screen.
#include "channelguard.h"
#include "loghandler.h"
#include "readback.h"
#include "readbackpane.h"
#include "registermap.h"
#include "session.h"
#include "stripchart.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QtTest>
#include <memory>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

// Each test builds its own WindowFixture, or a bare RegisterMap, so no pane, map or log state
// passes from one test to the next. The session tests run in a fixed order: the UART is opened,
// DAC 3 is configured and channel 5 set, and only then is the pane shown and sampled. Replies
// travel from the session to the poller, the chart and the register map, and the tests read them
// back through the pane's accessors and the widgets' own texts. Layout tests compare widget sizes
// with their size hints once the window is exposed.
class TestReadbackPane : public QObject
{
    Q_OBJECT

private slots:
    void samplesOnTheChart();
    void registerMap();
    void registerMapColumns();
    void textsWholeWhenShown();
    void chartLegendWhole();
    void pollsStayOutOfTheLogPane();

private:
    // DAC 3 on channel 5 at 700 through the window's session.
    static void configureDac3(WindowFixture &f)
    {
        // The UART has to be open before this runs, since both the configuration and the voltage
        // frame go out through the session. A failed QVERIFY in here returns from this helper
        // only, and the calling test carries on.
        kr508::Session *s = f.window().mw_boardSession();
        icd::RegConfig c;
        c.dacNumber = 3;
        c.channel = 5;
        c.enTadc = true;
        c.icon18 = 9;
        QVERIFY(s->configureRegisters(c));
        kr508::Codes codes {};
        // The table counts from 0, so index 4 is channel 5.
        codes[4] = 700;
        s->setCodes(codes);
        QVERIFY(s->sendVoltage(3, 0xAA, 0xAA));
    }
};

// Follows one run from the menu action to the exported file, checking the same sample count at
// each stop: poller, kept samples, chart, limit marks, log lines and CSV rows.
void TestReadbackPane::samplesOnTheChart()
{
    WindowFixture f;
    // The pane must not exist yet, or the action below would not be shown to create it.
    QVERIFY(!f.window().mw_readbackPane());
    QVERIFY(f.openUart());
    configureDac3(f);
    auto *action = f.window().findChild<QAction *>(QStringLiteral("action_readback"));
    QVERIFY(action);
    action->trigger();
    ReadbackPane *pane = f.window().mw_readbackPane();
    QVERIFY(pane);
    QVERIFY(f.window().mw_readbackArea()->isVisibleTo(&f.window()));

    // Channel 5 may not go above 600: every sample of 700 is outside. The pane's button loads
    // the window's map.
    const QString path = f.dir().filePath(QStringLiteral("map.json"));
    QFile mapFile(path);
    QVERIFY(mapFile.open(QIODevice::WriteOnly));
    mapFile.write(R"({"channels": {"5": {"name": "heater", "max": 600}}})");
    mapFile.close();
    // Answers the button's question for a path, so the click loads the file just written.
    f.window().mw_channelGuard()->askMapPath = [path] { return path; };
    f.click("pushButton_readbackMap");
    QCOMPARE(f.window().mw_boardSession()->channelMap().channel(5).max, 600);
    pane->setChosenDacs({ 3 });
    pane->setIntervalMs(20);
    // Earlier lines are taken off first, because the count of logged samples below must match this
    // run alone.
    f.takeLog();
    QVERIFY(pane->start());
    QTRY_VERIFY_WITH_TIMEOUT(pane->poller()->samplesTaken() >= 3, 5000);
    pane->stop();
    // Read only after the stop: the wait ends at three samples or more, and every comparison below
    // needs a number that no longer moves.
    const int taken = pane->poller()->samplesTaken();
    QCOMPARE(int(pane->samplesKept()), taken);
    // One DAC draws two curves, ADC_OUT and D_FB.
    QCOMPARE(pane->chart()->curveCount(), 2);
    QCOMPARE(int(pane->chart()->points(0)), taken);
    QCOMPARE(pane->samplesOutside(), taken);
    const QStringList outside = f.log().filter(QStringLiteral("ADC_OUT 700"));
    QCOMPARE(outside.size(), taken);
    QVERIFY(outside.first().contains(QStringLiteral("heater")));

    const QString csv = f.dir().filePath(QStringLiteral("samples.csv"));
    QVERIFY(pane->exportCsv(csv));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // The header makes the one extra line; the trim removes the final newline, which would
    // otherwise split into an empty row.
    QCOMPARE(lines.size(), taken + 1);
    QCOMPARE(QString::fromLatin1(lines.first()), kr508::sampleCsvHeader());
    // Only the end is compared because the time varies. In header order: DAC 3, CH_TEST 5, EN_TADC
    // 1, five zeros up to N_CLKDIV18, ICON18 9, VCON 0, EOC 1, ADC_OUT and D_FB 700, and an empty
    // fault.
    QVERIFY(lines.at(1).endsWith(",3,5,1,0,0,0,0,0,9,0,1,700,700,"));
    QString error;
    // The parent directory does not exist, so the export has to return false and fill in the
    // reason.
    QVERIFY(!pane->exportCsv(f.dir().filePath(QStringLiteral("no/such/dir/x.csv")), &error));
    QVERIFY(!error.isEmpty());

    // Not started on a closed UART, and said so.
    f.click("pushButton_uartCloseDev");
    QVERIFY(!pane->start());
    QVERIFY(f.window()
                .findChild<QLabel *>(QStringLiteral("label_readbackState"))
                ->text()
                .contains(QStringLiteral("串口未打开")));
}

// DAC 3 is configured before the pane is shown, so the map must also know of settings made before
// it was on screen.
void TestReadbackPane::registerMap()
{
    WindowFixture f;
    QVERIFY(f.openUart());
    configureDac3(f);
    f.window().mw_showReadback(true);
    RegisterMap *map = f.window().mw_readbackPane()->registerMap();
    // The reply is not handed to the map here; the map has to pick it up from the session's read
    // by itself.
    const kr508::RegisterReading read = f.window().mw_boardSession()->readRegisters(3);
    QVERIFY(!read.fault);
    QVERIFY(map->dac(3).configured && map->dac(3).read);
    QCOMPARE(map->differences(3), QStringList());
    QTableWidget *table = map->table();
    // Rows count from 0, so DAC 3 is row 2. A pair shows the configured value, then the one read
    // back.
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("5 / 5"));
    // ICON18 is shown in binary: 9 is 1001.
    QCOMPARE(table->item(2, 6)->text(), QStringLiteral("1001 / 1001"));
    QCOMPARE(table->item(2, 10)->text(), QStringLiteral("700"));
    QVERIFY(!table->item(2, 12)->text().isEmpty());
    // The header says which of a pair is which; a read-only field is only read back.
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("CH_TEST\n配置 / 读回"));
    QCOMPARE(table->horizontalHeaderItem(6)->text(), QStringLiteral("ICON18\n配置 / 读回"));
    QCOMPARE(table->horizontalHeaderItem(10)->text(), QStringLiteral("ADC_OUT\n读回"));

    // A reply that disagrees with the configuration: marked.
    kr508::RegisterReading other = read;
    // Starting from the good reply, just two fields are changed (5 to 6 and 9 to 1), so the
    // difference list must hold these two and no others.
    other.fields.CH_TEST = 6;
    other.fields.ICON18 = 1;
    map->onReply(other);
    QCOMPARE(map->differences(3), QStringList({ "CH_TEST", "ICON18" }));
    // Column 1, EN_TADC, still agrees and serves as the unmarked cell to compare with.
    QVERIFY(table->item(2, 0)->background() != table->item(2, 1)->background());

    // Chosen: the register panel takes DAC 3's configuration.
    f.combo("comboBox_icdRefCurr")->setCurrentIndex(0);
    QVERIFY(map->choose(3));
    // The DAC and channel lists start at 1, so DAC 3 is index 2 and channel 5 is index 4; the
    // reference current starts at 0, so 9 stays 9.
    QCOMPARE(f.combo("comboBox_icdDacId")->currentIndex(), 2);
    QCOMPARE(f.combo("comboBox_icdDacCh")->currentIndex(), 4);
    QCOMPARE(f.combo("comboBox_icdRefCurr")->currentIndex(), 9);
    QVERIFY(f.child<QCheckBox>("checkBox_icdEN_TADC")->isChecked());
    QVERIFY(!f.child<QCheckBox>("checkBox_icdFBK_EN")->isChecked());
    // A DAC nothing is known of: only its number.
    QVERIFY(map->choose(7));
    QCOMPARE(f.combo("comboBox_icdDacId")->currentIndex(), 6);
    // Still 9 from the choice of DAC 3: an unknown DAC must leave the other settings as they were.
    QCOMPARE(f.combo("comboBox_icdRefCurr")->currentIndex(), 9);
}

// Every register field has one column, in the map's order, each showing its own field.
void TestReadbackPane::registerMapColumns()
{
    static_assert(icd::coversRegisterFields(RegisterMap::kColumnFields), "each field once");
    // Built with no session or pane, so the only data it can show is the reply passed to onReply()
    // below.
    RegisterMap map(nullptr, nullptr);
    // Without a pane, nothing else owns the table.
    const std::unique_ptr<QTableWidget> owned(map.table());
    QTableWidget *table = owned.get();
    QStringList names;
    // A header's second line says configured or read back; only the field name before the line
    // break is compared.
    for (int column = 0; column < table->columnCount(); ++column)
        names << table->horizontalHeaderItem(column)->text().section(QLatin1Char('\n'), 0, 0);
    QCOMPARE(names.join(QLatin1Char(',')),
        QString::fromUtf8("CH_TEST,EN_TADC,FBK_EN,TEMPTEST_EN,TEST_TADC,TRIG_TADC,ICON18,"
                          "N_CLKDIV18,VCON,EOC,ADC_OUT,D_FB,读回时间"));

    // REG7..REG1 read back from DAC 4, nothing configured there.
    kr508::RegisterReading reading;
    reading.dac = 4;
    reading.time = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
    QVERIFY(icd::decodeRegisterReply(QByteArray::fromHex("12 83 45 67 A9 E7 00"), &reading.fields));
    map.onReply(reading);
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << table->item(3, column)->text();
    // A dash stands for the configuration that DAC 4 lacks. Three fields are in binary: ICON18 9
    // is 1001, N_CLKDIV18 3 is 11, and VCON 1 is padded to 01. ICON18 comes before N_CLKDIV18
    // here, the other way round from the CSV header.
    QCOMPARE(cells.join(QLatin1Char(',')),
        QString::fromUtf8("– / 359,– / 1,– / 1,– / 1,– / 1,– / 0,– / 1001,– / 11,01,1,837,18,"
                          "03:04:05.006"));
}

// A label or button narrower or lower than its size hint would have its text cut, so each visible
// one is measured in both languages.
void TestReadbackPane::textsWholeWhenShown()
{
    for (const char *language : { "zh", "en" }) {
        WindowFixture f;
        QVERIFY(f.window().mw_setLanguage(QString::fromLatin1(language)));
        f.window().resize(1600, 1000);
        f.window().show();
        f.window().mw_showReadback(true);
        // Sizes mean little before the window is exposed and its pending layout events have run.
        QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
        QApplication::processEvents();
        QStringList faults;
        const auto widgets = f.window().mw_readbackPane()->widget()->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            if (!qobject_cast<QLabel *>(w) && !qobject_cast<QAbstractButton *>(w))
                continue;
            // Hidden widgets may never have been laid out, and one without a name could not be
            // identified in the failure message.
            if (!w->isVisible() || w->objectName().isEmpty())
                continue;
            if (w->width() < w->sizeHint().width() || w->height() < w->sizeHint().height())
                faults << QStringLiteral("%1 %2x%3 < %4x%5")
                              .arg(w->objectName())
                              .arg(w->width())
                              .arg(w->height())
                              .arg(w->sizeHint().width())
                              .arg(w->sizeHint().height());
        }
        // Checked after the loop, so one failure lists every cut widget of that language.
        QVERIFY2(faults.isEmpty(),
            qPrintable(QLatin1String(language) + QStringLiteral(": ")
                + faults.join(QStringLiteral("; "))));
    }
}

// Looks at the legend widgets themselves: each curve needs exactly one entry, at least as large as
// its size hint and wholly inside the chart.
void TestReadbackPane::chartLegendWhole()
{
    for (const char *language : { "zh", "en" }) {
        WindowFixture f;
        QVERIFY(f.window().mw_setLanguage(QString::fromLatin1(language)));
        f.window().resize(1920, 1040);
        f.window().show();
        QVERIFY(f.openUart());
        f.window().mw_showReadback(true);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
        ReadbackPane *pane = f.window().mw_readbackPane();
        pane->setChosenDacs({ 1, 2, 3, 20 });
        // Started and stopped at once: the legend needs the chosen DACs' curves, not any number of
        // samples.
        QVERIFY(pane->start());
        pane->stop();
        pane->chart()->refresh();
        QApplication::processEvents();

        kr508::StripChart *chart = pane->chart();
        QStringList shown, faults;
        // Laid out once the window's events ran, as on the screen.
        const auto look = [&] {
            // The wait below calls this repeatedly, so both lists start empty each time and hold
            // the last look only.
            shown.clear();
            faults.clear();
            for (QwtPlotItem *item : chart->plot()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
                if (!item->testItemAttribute(QwtPlotItem::Legend))
                    continue;
                const auto entries
                    = chart->legend()->legendWidgets(chart->plot()->itemToInfo(item));
                auto *label = entries.size() == 1 ? qobject_cast<QwtLegendLabel *>(entries.first())
                                                  : nullptr;
                if (!label) {
                    faults << QStringLiteral("%1 entries").arg(entries.size());
                    continue;
                }
                shown << label->text().text();
                // Mapped into the chart's coordinates, since an entry can have its full size and
                // still lie partly beyond the chart's edge.
                const QRect inChart(label->mapTo(chart, QPoint()), label->size());
                if (!label->isVisible() || label->width() < label->sizeHint().width()
                    || label->height() < label->sizeHint().height()
                    || !chart->rect().contains(inChart))
                    faults << QStringLiteral("%1 %2x%3 at %4,%5")
                                  .arg(label->text().text())
                                  .arg(label->width())
                                  .arg(label->height())
                                  .arg(inChart.x())
                                  .arg(inChart.y());
            }
            return faults.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(look(), 2000);
        // Four DACs with two fields each.
        QCOMPARE(shown.size(), 8);
        // The space after the number keeps "2 ADC_OUT" from matching "20 ADC_OUT". A DAC 12 beside
        // DAC 2 would match twice, so the choice of DACs matters to this check.
        for (int dac : { 1, 2, 3, 20 })
            for (const char *field : { "ADC_OUT", "D_FB" })
                QVERIFY2(shown.filter(QString::number(dac) + QLatin1Char(' ') + field).size() == 1,
                    qPrintable(shown.join(QLatin1String(", "))));
    }
}

// A minute of samples at 100 ms: the log pane takes none of the reads' lines unless asked to,
// the pane says how many samples and what the last one read, and the run's log file keeps all.
void TestReadbackPane::pollsStayOutOfTheLogPane()
{
    WindowFixture f(WindowFixture::Pane::Fed);
    // The state texts matched below are the Chinese ones.
    QVERIFY(f.window().mw_setLanguage(QStringLiteral("zh")));
    QVERIFY(LogHandler::log_openFile(f.dir().filePath(QStringLiteral("logs"))));
    QVERIFY(f.openUart());
    configureDac3(f);
    f.window().mw_showReadback(true);
    ReadbackPane *pane = f.window().mw_readbackPane();
    pane->setChosenDacs({ 3 });
    pane->setIntervalMs(100);
    QVERIFY(pane->start());
    pane->stop(); // the rounds below on the fixture's clock instead
    auto *log = f.child<QPlainTextEdit>("plainTextEdit_logOutput");
    // Lines still waiting from the short start must reach the pane before the snapshot, or they
    // would look like output of the rounds.
    QApplication::processEvents();
    const QStringList before = log->toPlainText().split(QLatin1Char('\n'));
    const auto readFile = [] {
        QFile file(LogHandler::log_filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n')
                                              : QStringList();
    };
    const int fileBefore = readFile().size();

    QCOMPARE(pane->poller()->runBlocking(600, 0), 600);
    QApplication::processEvents();
    QCOMPARE(log->toPlainText().split(QLatin1Char('\n')), before);
    // The file ends in a newline, so splitting it gives an empty last item. Two lines make three
    // items, and the first new line later takes the place of that third one, hence the minus one.
    const QStringList logged = readFile().mid(fileBefore - 1);
    // At least one line a read; other lines may be logged as well.
    QVERIFY2(logged.size() >= 600, qPrintable(QString::number(logged.size())));
    const QString state
        = f.window().findChild<QLabel *>(QStringLiteral("label_readbackState"))->text();
    // The poller's own total is used rather than 600, because samples from the short start count
    // too.
    QVERIFY2(state.contains(QStringLiteral("已读 %1 次").arg(pane->poller()->samplesTaken())),
        qPrintable(state));
    QVERIFY2(state.contains(QStringLiteral("最近 编号3 ADC_OUT 700, D_FB 700")), qPrintable(state));

    // Asked for, the next round's lines are in the pane.
    auto *routine = f.child<QCheckBox>("checkBox_logRoutine");
    QVERIFY(routine && !routine->isChecked());
    routine->click();
    QCOMPARE(pane->poller()->runBlocking(1, 0), 1);
    QApplication::processEvents();
    const QStringList after = log->toPlainText().split(QLatin1Char('\n'));
    QVERIFY(after.size() > before.size());
    const QStringList fileNow = readFile();
    // The pane may show only what the file also holds, so each new line is looked up there.
    for (const QString &line : after.mid(before.size()))
        QVERIFY2(fileNow.contains(line), qPrintable(line));
    // Closed while the fixture's directory, which holds the file, still exists.
    LogHandler::log_closeFile();
}

QTEST_MAIN(TestReadbackPane)
#include "tst_readbackpane.moc"
