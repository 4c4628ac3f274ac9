// Remembered settings: a round trip through a settings file, stored values the window must not
// take, the menu's way back to the form's defaults, and saving when the window is closed.
#include "failinghugeallocation.h"
#include "windowfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>
#include <memory>

namespace {

// Each remembered widget: the form's default and another value an operator could choose, as
// the widget shows them (a check box as "on"/"off"). A group comes before its subgroup.
struct Field
{
    // Looked up in the window by shown() and choose(), which take the kind of widget from the
    // object found. It stays a plain C string because choose() also passes it to QVERIFY2 as the
    // failure message.
    const char *objectName;
    // The text as displayed, in UTF-8, so it must be read with QString::fromUtf8; a Latin-1
    // conversion would garble entries such as 模式0.
    const char *formDefault;
    const char *changed;
};

// changeEverything() applies the rows from top to bottom. The subgroup's list depends on the
// chosen group, so 编号20 is looked up after comboBox_icdGroup has moved to 单个DAC; with those two
// rows swapped, the lookup would run against the previous group's list. A new row needs a changed
// value that differs from its default, or the round trip proves nothing for it.
const Field kFields[] = {
    { "comboBox_spiMode", "模式0", "模式3" },
    { "comboBox_spiFreq", "60MHz", "468.75KHz" },
    { "comboBox_spiDataOrder", "LSB", "MSB" },
    { "comboBox_spiDataLen", "8bit", "16bit" },
    { "comboBox_spiCS1_POLA", "CS1_POLA_LOW", "CS1_POLA_HIGH" },
    { "comboBox_spiCS2_POLA", "CS2_POLA_LOW", "CS2_POLA_HIGH" },
    { "comboBox_uartBps", "115200", "9600" },
    { "comboBox_uartVerify", "None", "Space" },
    { "comboBox_uartStop", "1位", "2位" },
    { "lineEdit_uartTimeOut", "0", "25" },
    { "comboBox_icdDacId", "编号1", "编号20" },
    { "comboBox_icdDacCh", "1", "256" },
    { "checkBox_icdEN_TADC", "on", "off" },
    { "checkBox_icdFBK_EN", "off", "on" },
    { "checkBox_icdTEMPTEST", "off", "on" },
    { "checkBox_icdTEST_EN", "on", "off" },
    { "checkBox_icdTRIG_TADC", "off", "on" },
    { "comboBox_icdADCClkPrs", "00", "11" },
    { "comboBox_icdRefCurr", "1000", "0101" },
    { "comboBox_icdCmd", "参数归零", "同值配置" },
    { "comboBox_icdGroup", "所有DAC", "单个DAC" },
    { "comboBox_icdSubGroup", "所有DAC", "编号20" },
};

// Cells typed before saving: the corners and one inside, at the ends of the code range.
struct Code
{
    // Row and column count from 0 to 15; a cell's place in the flat vectors of 256 codes is row *
    // 16 + column.
    int row;
    int column;
    int code;
};
// The four codes differ and none is 0, so a lost or misplaced code shows up. { 0, 15, 512 } has no
// partner at row 15, column 0, which exposes swapped rows and columns: it belongs at index 15, not
// 240. The menu test counts on four changed cells, so its expected log line follows the length of
// this list.
const Code kCodes[] = { { 0, 0, 1023 }, { 15, 15, 1 }, { 0, 15, 512 }, { 7, 9, 1000 } };

// The window's size when no usable geometry is stored. changeEverything() resizes to 640 x 480, so
// going back to this size is a visible change.
const QSize kFormSize(703, 997);

} // namespace

// Each test starts with no settings file and a new window. Tests hand the window a QSettings on
// storePath(), then compare three views of the result: the widgets' texts, the table's cells and
// the command service's own codes, along with the log where messages matter.
class SettingsTest : public QObject
{
    Q_OBJECT

private:
    // Set by init() and emptied by cleanup(), which Qt Test also runs after a failed test. That
    // call, not the order of the members, makes the directory outlive the window: members are
    // destroyed in reverse order, so m_store would go first.
    std::unique_ptr<WindowFixture> fx;
    QTemporaryDir m_store; // outlives the fixtures, and their directories

    QString storePath() const { return m_store.filePath(QStringLiteral("KR508.conf")); }

    // Reads a widget back in the notation of kFields. A name must belong to a combo box, a check
    // box or a line edit, because whatever is neither of the first two is cast to QLineEdit
    // unchecked.
    QString shown(const char *objectName) const
    {
        QWidget *widget = fx->child<QWidget>(objectName);
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            return combo->currentText();
        if (auto *check = qobject_cast<QCheckBox *>(widget))
            return QLatin1String(check->isChecked() ? "on" : "off");
        return static_cast<QLineEdit *>(widget)->text();
    }

    // Sets a widget the way shown() reads it. A failing QVERIFY2 here leaves just this helper: the
    // test is marked as failed, but its caller runs on.
    void choose(const char *objectName, const QString &value)
    {
        QWidget *widget = fx->child<QWidget>(objectName);
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            // findText() gives -1 for a text that is not in the list, and setCurrentIndex(-1)
            // would silently clear the selection, hence the check in between.
            const int index = combo->findText(value);
            QVERIFY2(index >= 0, objectName);
            combo->setCurrentIndex(index);
        } else if (auto *check = qobject_cast<QCheckBox *>(widget)) {
            check->setChecked(value == QLatin1String("on"));
        } else {
            static_cast<QLineEdit *>(widget)->setText(value);
        }
    }

    // The command service's code table, row by row.
    QVector<int> serviceCodes() const
    {
        // Read from the service itself and not from the cells, so that a table which looks right
        // while the service holds other codes is noticed. The order matches typedCodes() and
        // cellCodes(), which lets the vectors be compared directly.
        auto *icd = fx->window().findChild<APP_Icd *>();
        QVector<int> codes;
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column)
                codes << icd->icd_dacValues[row][column];
        return codes;
    }
    // The table expected after changeEverything(): zeros except for kCodes. For example { 7, 9,
    // 1000 } lands at 7 * 16 + 9 = 121.
    static QVector<int> typedCodes()
    {
        QVector<int> codes(256, 0);
        for (const Code &typed : kCodes)
            codes[typed.row * 16 + typed.column] = typed.code;
        return codes;
    }

    // Types the codes with the different-value command, then chooses every changed value; the
    // same-value command is thus selected when the settings are saved.
    void changeEverything()
    {
        // Must come before the typing: under the same-value command one typed code would spread
        // over the table. The loop over kFields below then moves this box on to 同值配置.
        choose("comboBox_icdCmd", QStringLiteral("异值配置"));
        for (const Code &typed : kCodes)
            fx->cell(typed.row, typed.column)->setText(QString::number(typed.code));
        for (const Field &field : kFields)
            choose(field.objectName, QString::fromUtf8(field.changed));
        fx->window().resize(640, 480);
    }

    // Picks out the lines marked as warnings, so a test can demand an exact number of them
    // whatever else was logged.
    QStringList warnings() const
    {
        QStringList found;
        for (const QString &line : fx->log())
            if (line.startsWith(QLatin1String("[warning]")))
                found << line;
        return found;
    }

private slots:
    // The old file goes before the window is made, so nothing stored by the previous test can
    // reach it. remove() returning false just means there was no file.
    void init()
    {
        QVERIFY(m_store.isValid());
        QFile::remove(storePath());
        fx.reset(new WindowFixture);
    }
    void cleanup() { fx.reset(); }

    // A QSettings on a missing file is valid and has no keys. Absent keys are no fault, so the
    // whole log must stay empty, not just free of warnings.
    void emptyStoreKeepsFormDefaults()
    {
        QSettings settings(storePath(), QSettings::IniFormat);
        fx->window().mw_restoreSettings(settings);
        for (const Field &field : kFields)
            QCOMPARE(shown(field.objectName), QString::fromUtf8(field.formDefault));
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 0));
        QCOMPARE(fx->window().size(), kFormSize);
        QCOMPARE(fx->takeLog(), QStringList());
    }

    void roundTripThroughTheFile()
    {
        changeEverything();
        {
            // The inner scope ends the life of this QSettings, whose destructor writes pending
            // changes to the file before the next window reads it.
            QSettings settings(storePath(), QSettings::IniFormat);
            fx->window().mw_saveSettings(settings);
        }

        // A new window stands for the next start of the program: the values can come from the
        // settings alone, not from widgets still holding them.
        fx.reset(new WindowFixture);
        QSettings settings(storePath(), QSettings::IniFormat);
        fx->window().mw_restoreSettings(settings);
        for (const Field &field : kFields)
            QCOMPARE(shown(field.objectName), QString::fromUtf8(field.changed));
        // Each code where it was, though the same-value command is selected: restoring is not
        // an edit that spreads one code over the table.
        QCOMPARE(fx->cellCodes(), typedCodes());
        QCOMPARE(serviceCodes(), typedCodes());
        QCOMPARE(fx->window().size(), QSize(640, 480));
        // Restoring sends nothing and edits no cell the operator's way.
        QCOMPARE(fx->takeLog(), QStringList());
        QCOMPARE(WindowFixture::uartWritten(0), QByteArray());
    }

    // Each row stores an unusable value, names the key its warning must mention, and gives the
    // widget with the text it must show. The last two are empty for the table and the geometry,
    // which the test checks in every row anyway.
    void unusableValueKeepsItsDefault_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("expected");

        const QString zeros = QStringLiteral("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
        QStringList rows;
        for (int row = 0; row < 16; ++row)
            rows << zeros;
        const QString table = rows.join(QLatin1String("; "));
        QString above = table;
        // Replaces the first character, the 0 of row 0, column 0, so the table starts "1024 0 0"
        // and is wrong by that one code, one above the highest allowed.
        above.replace(0, 1, QStringLiteral("1024"));
        QString word = table;
        word.replace(0, 1, QStringLiteral("x"));
        QString shortRow = table;
        // Cuts the final " 0", leaving 15 codes in the last row and 16 in the others.
        shortRow.chop(2);

        QTest::newRow("word for a list position") << "[spi]\nmode=abc"
                                                  << "spi/mode"
                                                  << "comboBox_spiMode"
                                                  << "模式0";
        QTest::newRow("position past the last item") << "[spi]\nclock=8"
                                                     << "spi/clock"
                                                     << "comboBox_spiFreq"
                                                     << "60MHz";
        QTest::newRow("negative position") << "[serial]\nbaudRate=-1"
                                           << "serial/baudRate"
                                           << "comboBox_uartBps"
                                           << "115200";
        QTest::newRow("fractional position") << "[registers]\nICON18=3.5"
                                             << "registers/ICON18"
                                             << "comboBox_icdRefCurr"
                                             << "1000";
        // QSettings reads an unquoted comma in an INI value as a list separator, so the window
        // gets a string list here, not the text "1, 2".
        QTest::newRow("list for a position") << "[registers]\nN_CLKDIV18=1, 2"
                                             << "registers/N_CLKDIV18"
                                             << "comboBox_icdADCClkPrs"
                                             << "00";
        // Positions count from 0 while channels count from 1: position 255 shows "256", and 256 is
        // the first one past the end.
        QTest::newRow("channel 257") << "[registers]\nchannel=256"
                                     << "registers/channel"
                                     << "comboBox_icdDacCh"
                                     << "1";
        // The group itself is good and is taken, so the expected text is the one group 1 starts
        // with, not the form's 所有DAC. Checking the subgroup against the default group's list would
        // give another result.
        QTest::newRow("subgroup past its group's list") << "[voltage]\ngroup=1\nsubgroup=2"
                                                        << "voltage/subgroup"
                                                        << "comboBox_icdSubGroup"
                                                        << "A分组所有DAC";
        // QVariant's own conversion would turn "maybe" into true, which equals this box's default;
        // here the demanded warning is what tells a refusal from a conversion. The next row has a
        // default of off, so there the state of the box tells them apart too.
        QTest::newRow("word for a check box") << "[registers]\nEN_TADC=maybe"
                                              << "registers/EN_TADC"
                                              << "checkBox_icdEN_TADC"
                                              << "on";
        QTest::newRow("number for a check box") << "[registers]\nFBK_EN=1"
                                                << "registers/FBK_EN"
                                                << "checkBox_icdFBK_EN"
                                                << "off";
        QTest::newRow("timeout longer than its field")
            << "[serial]\nbyteTimeoutMs=" + QString(256, QLatin1Char('9')) << "serial/byteTimeoutMs"
            << "lineEdit_uartTimeOut"
            << "0";
        // The quotes keep the semicolons between the rows inside the value; unquoted, a semicolon
        // would start a comment in the INI file.
        QTest::newRow("code above 1023") << "[voltage]\ncodes=\"" + above + "\""
                                         << "voltage/codes"
                                         << ""
                                         << "";
        QTest::newRow("word in the table") << "[voltage]\ncodes=\"" + word + "\""
                                           << "voltage/codes"
                                           << ""
                                           << "";
        QTest::newRow("row one code short") << "[voltage]\ncodes=\"" + shortRow + "\""
                                            << "voltage/codes"
                                            << ""
                                            << "";
        QTest::newRow("table of 15 rows")
            << "[voltage]\ncodes=\"" + rows.mid(1).join(QLatin1String("; ")) + "\""
            << "voltage/codes"
            << ""
            << "";
        QTest::newRow("geometry that is none") << "[window]\ngeometry=xyz"
                                               << "window/geometry"
                                               << ""
                                               << "";
    }

    void unusableValueKeepsItsDefault()
    {
        QFETCH(QString, stored);
        QFETCH(QString, key);
        QFETCH(QString, objectName);
        QFETCH(QString, expected);

        // Beside the bad value, a good one and a typed cell, which must still be restored.
        {
            // Some rows open [spi] themselves, and then the section appears twice; QSettings
            // merges the two, so spi/mode and spi/dataWidth are both read.
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((stored + "\n[spi]\ndataWidth=1\n").toUtf8());
        }
        fx->cell(3, 4)->setText(QStringLiteral("77"));
        // Drops what typing the cell logged, so that the count below covers the restoring alone.
        fx->takeLog();

        QSettings settings(storePath(), QSettings::IniFormat);
        fx->window().mw_restoreSettings(settings);

        const QStringList logged = warnings();
        // Exactly one: the good dataWidth must not be reported, nor the bad value twice.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains(key), qPrintable(logged.first()));
        QCOMPARE(shown("comboBox_spiDataLen"), QStringLiteral("16bit"));
        if (!objectName.isEmpty())
            QCOMPARE(shown(objectName.toLatin1().constData()), expected);
        // A bad table changes no cell; any other bad value leaves the table alone too.
        QVector<int> typed(256, 0);
        // Index 52. The typed code survives because the stored file has either no table or one
        // that is refused whole.
        typed[3 * 16 + 4] = 77;
        QCOMPARE(fx->cellCodes(), typed);
        QCOMPARE(serviceCodes(), typed);
        QCOMPARE(fx->window().size(), kFormSize);
    }

    // A file the settings reader calls malformed is not taken in part.
    void malformedFileKeepsFormDefaults()
    {
        {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The first header lacks its closing bracket, which makes QSettings report a format
            // error. The second section could be read by itself, yet its dataWidth must not be
            // applied: the box stays at 8bit.
            file.write("[spi\nmode=3\n[spi]\ndataWidth=1\n");
        }
        QSettings settings(storePath(), QSettings::IniFormat);
        fx->window().mw_restoreSettings(settings);
        const QStringList logged = warnings();
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains(storePath()), qPrintable(logged.first()));
        QCOMPARE(shown("comboBox_spiMode"), QStringLiteral("模式0"));
        QCOMPARE(shown("comboBox_spiDataLen"), QStringLiteral("8bit"));
    }

    // Values QSettings cannot decode (it throws on their first read, and on writing the file
    // back): the file counts as unreadable, the form keeps its defaults, and closing the window
    // leaves the file as it was.
    void undecodableFileKeepsFormDefaults_data()
    {
        QTest::addColumn<QByteArray>("stored");

        // A stored QStringList (type 11) or QVariantList (type 9) claiming 2^31 - 1 entries.
        QTest::newRow("a list of 2^31 - 1 strings for the baud rate")
            << QByteArray("[serial]\nbaudRate=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
        QTest::newRow("a list of 2^31 - 1 strings for the table") << QByteArray(
            "[voltage]\ncommand=2\ncodes=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
        QTest::newRow("a list of 2^31 - 1 strings for the channel map")
            << QByteArray("[channels]\nmap=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
        QTest::newRow("a list of 2^31 - 1 strings for the language")
            << QByteArray("[view]\nlanguage=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
        // No key the window asks for is bad here, so reading them one by one would not reveal the
        // trouble; it would first appear when the file is written back. The file must therefore be
        // judged as a whole.
        QTest::newRow("a list of 2^31 - 1 values in a section the window does not read")
            << QByteArray("[other]\nx=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n");
    }

    void undecodableFileKeepsFormDefaults()
    {
        QFETCH(QByteArray, stored);
        // Kept to compare the file byte for byte at the end. The added dataWidth is readable, so
        // 8bit below shows that nothing was taken from the file.
        const QByteArray content = stored + "[spi]\ndataWidth=1\n";
        {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        fx->cell(3, 4)->setText(QStringLiteral("77"));
        fx->takeLog();

        // As the program starts: every part of the window given the file, then the form.
        QSettings settings(storePath(), QSettings::IniFormat);
        fx->window().mw_useSettings(&settings);
        // Declared after settings and so run before it is destroyed, also when a failed check
        // returns early; the window, which lives on until cleanup(), is not left with this pointer
        // to a dead object.
        const auto unused = qScopeGuard([this] { fx->window().mw_useSettings(nullptr); });
        fx->window().mw_restoreSettings(settings);
        // The file is handed over twice, to mw_useSettings() and mw_restoreSettings(), yet one
        // warning is expected in all.
        QCOMPARE(warnings(),
            QStringList { QStringLiteral("[warning] settings: %1 cannot be read, the form's "
                                         "defaults are kept")
                              .arg(storePath()) });
        QCOMPARE(shown("comboBox_spiDataLen"), QStringLiteral("8bit"));
        QCOMPARE(shown("comboBox_uartBps"), QStringLiteral("115200"));
        QVector<int> typed(256, 0);
        typed[3 * 16 + 4] = 77;
        QCOMPARE(fx->cellCodes(), typed);

        fx->window().mw_saveSettingsOnClose(&settings);
        fx->window().show();
        // close() returns true only if the window accepted the close event, so a refused close
        // fails here and not in the comparison of the file.
        QVERIFY(fx->window().close());
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    // A value of megabytes is quoted by its beginning and its length.
    void warningQuotesABoundedPrefix()
    {
        {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[spi]\nmode=" + QByteArray(10 * 1000 * 1000, 'x') + "\n");
        }
        fx->takeLog();
        QSettings settings(storePath(), QSettings::IniFormat);
        fx->window().mw_restoreSettings(settings);
        // Of the 10 * 1000 * 1000 characters stored, 64 are quoted, followed by an ellipsis and
        // the full count. Comparing the whole list also rules out a second warning.
        QCOMPARE(warnings(),
            QStringList {
                QStringLiteral("[warning] settings: spi/mode in %1 has the unusable value "
                               "\"%2…\" (10000000 characters), its default is kept")
                    .arg(storePath(), QString(64, QLatin1Char('x'))) });
        QCOMPARE(shown("comboBox_spiMode"), QStringLiteral("模式0"));
    }

    void menuRestoresFormDefaults()
    {
        changeEverything();
        QAction *restore = nullptr;
        // The menu is found by position and the action by its Chinese text, so this test needs the
        // window in that language; a changed text leaves restore null and stops at the check
        // below.
        const auto top = fx->window().menuBar()->actions();
        QVERIFY(!top.isEmpty() && top.first()->menu());
        QCOMPARE(top.first()->text(), QStringLiteral("菜单(&M)"));
        for (QAction *action : top.first()->menu()->actions())
            if (action->text() == QStringLiteral("恢复默认设置(&D)"))
                restore = action;
        QVERIFY(restore);
        // Clears the lines logged by changeEverything(), as the log is compared in full after the
        // trigger.
        fx->takeLog();

        restore->trigger();
        for (const Field &field : kFields)
            QCOMPARE(shown(field.objectName), QString::fromUtf8(field.formDefault));
        QCOMPARE(fx->cellCodes(), QVector<int>(256, 0));
        QCOMPARE(serviceCodes(), QVector<int>(256, 0));
        QCOMPARE(fx->window().size(), kFormSize);
        // The four typed codes go back to 0 as one table change, which can be undone.
        QCOMPARE(fx->takeLog(),
            QStringList({ QStringLiteral("恢复设置（the form's defaults）：改变了4个单元格"),
                QStringLiteral("settings: the form's defaults restored") }));
        // A single undo() must bring back all four codes; had the restoring pushed one step per
        // cell, three of them would still be 0.
        fx->window().mw_tableUndoStack()->undo();
        for (const Code &typed : kCodes)
            QCOMPARE(fx->cell(typed.row, typed.column)->text(), QString::number(typed.code));
    }

    void closingTheWindowSaves()
    {
        QSettings settings(storePath(), QSettings::IniFormat);
        fx->window().mw_saveSettingsOnClose(&settings);
        choose("comboBox_spiMode", QStringLiteral("模式2"));
        fx->cell(1, 2)->setText(QStringLiteral("300"));
        // Neither choosing a mode nor typing a code may write the file; it appears on closing.
        QVERIFY(!QFile::exists(storePath()));

        fx->window().show();
        QVERIFY(fx->window().close());

        QSettings saved(storePath(), QSettings::IniFormat);
        // A list is stored as a position counted from 0 and not as its text, so 模式2 is saved as 2.
        QCOMPARE(saved.value(QStringLiteral("spi/mode")).toInt(), 2);
        fx.reset(new WindowFixture);
        fx->window().mw_restoreSettings(saved);
        QCOMPARE(shown("comboBox_spiMode"), QStringLiteral("模式2"));
        QCOMPARE(fx->cell(1, 2)->text(), QStringLiteral("300"));
    }
};

// Supplies the main() that creates the QApplication, without which no widget, and so no fixture,
// can be made.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
