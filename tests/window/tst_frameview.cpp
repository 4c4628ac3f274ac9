// The frame view on the stand-in and on files written here: the rows the decoder reads, read in
// a thread of their own (the same rows, checks and reasons as kr508ctl decode), a load stopped
// half-way, a received line of ten million bytes, the current recording followed as frames are
// sent, a frame's codes loaded into the table, the filters.
#include "ch347sim.h"
#include "framemodel.h"
#include "frameview.h"
#include "recorddecoder.h"
#include "recordlines.h"
#include "windowfixture.h"

#include <QBrush>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QUndoStack>
#include <QtTest>
#include <memory>

namespace {

const QString kRecordName = QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030405.txt");
constexpr int kWaitMs = 20000;

QStringList rowTexts(const FrameModel *model, int row)
{
    QStringList texts;
    for (int c = 0; c < model->columnCount(); ++c)
        texts << model->data(model->index(row, c)).toString();
    return texts;
}

bool marked(const FrameModel *model, int row)
{
    return model->data(model->index(row, 0), Qt::BackgroundRole).isValid();
}

bool waitLoaded(FrameView *view)
{
    QElapsedTimer timer;
    timer.start();
    while (view->loading() && timer.elapsed() < kWaitMs)
        QTest::qWait(5);
    return !view->loading();
}

// A frame's line as the service writes it, codes packed from codes (type 3 when mixed).
QByteArray frameLine(const QByteArray &frame, const char *time = recordlines::kTime)
{
    return QByteArray(time) + " tx data: " + frame.toHex(' ').toUpper();
}

} // namespace

class FrameViewTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;

    FrameView *openFrameView()
    {
        fx->window().mw_showFrameView();
        return fx->window().mw_frameViewer();
    }
    QString writeFile(const QString &name, const QByteArray &text)
    {
        const QString path = fx->dir().absoluteFilePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return {};
        return path;
    }

private slots:
    void init() { fx.reset(new WindowFixture(WindowFixture::Pane::Fed)); }
    void cleanup() { fx.reset(); }

    void listsWhatTheBoardReceived();
    void marksMalformedLines();
    void reportsUnreadableFile();
    void sameRowsAsDecode();
    void cancelledLoadStaysUsable();
    void longReceivedLineStaysBounded();
    void followsTheRecording();
    void frameCodesLoadIntoTheTable();
    void frameNotWrittenIsNotShownAsSent();
    void filters_data();
    void filters();
    void typesFollowTheLanguage();
};

// Each frame the board took in is one row: its time, type, selectors, counter and checks as the
// bytes on the line say.
void FrameViewTest::listsWhatTheBoardReceived()
{
    QVERIFY(fx->openUart());
    fx->sendVoltage(1, 1, 1); // same value, A/B groups, B
    fx->advanceClock(2000);
    fx->sendVoltage(0, 0, 0); // zero parameters, all DACs
    const QByteArray received = WindowFixture::uartWritten(0);
    QCOMPARE(received.size(), 2 * 340);

    FrameView *view = openFrameView();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    QVERIFY(waitLoaded(view));
    const FrameModel *model = view->model();
    QCOMPARE(view->table()->model(), model);
    QCOMPARE(model->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const QByteArray frame = received.mid(row * 340, 340);
        const QStringList texts = rowTexts(model, row);
        QCOMPARE(texts.at(FrameView::Direction), QStringLiteral("tx"));
        // In the window's language, as the command list names them.
        QCOMPARE(texts.at(FrameView::Type),
            QStringList({ "参数归零", "同值配置" }).at(uint8_t(frame.at(2)) - 1));
        QCOMPARE(texts.at(FrameView::Counter), QString::number(uint8_t(frame.at(14))));
        QCOMPARE(texts.at(FrameView::Checks), QStringLiteral("正确"));
    }
    // To the millisecond, from the journal beside the file.
    QCOMPARE(rowTexts(model, 0).at(FrameView::Time), QStringLiteral("2024-01-02 03:04:05.000"));
    QCOMPARE(rowTexts(model, 1).at(FrameView::Time), QStringLiteral("2024-01-02 03:04:07.000"));
    QCOMPARE(uint8_t(received.at(2)), uint8_t(2));
    QCOMPARE(rowTexts(model, 0).at(FrameView::Selectors),
        QStringLiteral("A/B分组 / B分组所有DAC (0x01/0x02)"));
    QCOMPARE(rowTexts(model, 1).at(FrameView::Selectors),
        QStringLiteral("所有DAC / 所有DAC (0xAA/0xAA)"));

    // Read again with the session button, as the files stand now.
    fx->sendVoltage(0, 0, 0);
    QTest::mouseClick(view->findChildren<QPushButton *>().at(0), Qt::LeftButton);
    QVERIFY(waitLoaded(view));
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(view->sourceText().contains(QStringLiteral("1 个记录文件")));
}

void FrameViewTest::marksMalformedLines()
{
    QVERIFY(fx->openUart());
    fx->sendVoltage(0, 0, 0);
    QStringList lines = fx->recordedLines(kRecordName);
    QCOMPARE(lines.size(), 1);
    QString damaged = lines.at(0);
    damaged.replace(damaged.size() - 2, 2, QStringLiteral("00")); // the final sum
    const QString path = writeFile(QStringLiteral("opened.txt"),
        (lines.at(0) + QLatin1Char('\n') + QStringLiteral("not a record\n") + damaged
            + QLatin1Char('\n'))
            .toUtf8());

    FrameView *view = openFrameView();
    view->askFile = [&]() { return path; };
    QTest::mouseClick(view->findChildren<QPushButton *>().at(1), Qt::LeftButton);
    QVERIFY(waitLoaded(view));
    const FrameModel *model = view->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(view->sourceText(), path);
    QCOMPARE(rowTexts(model, 0).at(FrameView::Checks), QStringLiteral("正确"));
    QCOMPARE(rowTexts(model, 1).at(FrameView::Time), QStringLiteral("opened.txt:2"));
    QVERIFY(rowTexts(model, 1).at(FrameView::Checks).startsWith(QStringLiteral("无效行: ")));
    QVERIFY(rowTexts(model, 2).at(FrameView::Checks).startsWith(QStringLiteral("错误: ")));
    QVERIFY(rowTexts(model, 2).at(FrameView::Checks).contains(QStringLiteral("帧校验和")));
    QVERIFY(!marked(model, 0));
    QVERIFY(marked(model, 1));
    QVERIFY(marked(model, 2));
}

void FrameViewTest::reportsUnreadableFile()
{
    FrameView *view = openFrameView();
    const QString path = fx->dir().absoluteFilePath(QStringLiteral("missing.txt"));
    QVERIFY(!view->showFile(path));
    QVERIFY(waitLoaded(view));
    QCOMPARE(view->model()->rowCount(), 0);
    QVERIFY(view->sourceText().startsWith(path + QStringLiteral(" — 无法读取: ")));
    QVERIFY(fx->takeBoxes().isEmpty());
}

// The decoder's table of lines, with a register reply and a short received line, in one file
// (the last line without its end): the rows are kr508ctl decode's records, line for line.
void FrameViewTest::sameRowsAsDecode()
{
    QByteArray text;
    for (const recordlines::Case &c : recordlines::cases())
        text += c.line + '\n';
    text += QByteArray(recordlines::kTime) + " rx data: 01 02 03\n";
    text += QByteArray(recordlines::kTime) + " rx data: 00 00 00 00 00 00 00 00 00 12 34\n";
    text += recordlines::lineOf(recordlines::workedFrameOne()); // counter 1 again: 255 missing
    const QString path = writeFile(QStringLiteral("table.txt"), text);
    const QVector<DecodedRecord> records
        = RecordDecoder::decodeText(text, QStringLiteral("table.txt"));

    FrameView *view = openFrameView();
    QVERIFY(view->showFile(path));
    QVERIFY(waitLoaded(view));
    const FrameModel *model = view->model();
    QCOMPARE(model->rowCount(), records.size());
    for (int row = 0; row < records.size(); ++row) {
        const DecodedRecord &r = records.at(row);
        const QString decoded = recordToText(r);
        const QStringList texts = rowTexts(model, row);
        const QString where = model->data(model->index(row, 0), Qt::ToolTipRole).toString();
        QVERIFY2(decoded.startsWith(where + QStringLiteral(": ")), qPrintable(decoded));
        QCOMPARE(marked(model, row), !r.good());
        if (!r.wellFormed()) {
            QCOMPARE(texts.at(FrameView::Time), where);
            QCOMPARE(texts.at(FrameView::Checks), QStringLiteral("无效行: ") + r.error);
            continue;
        }
        QCOMPARE(texts.at(FrameView::Time), r.time);
        QCOMPARE(texts.at(FrameView::Direction), r.transmit ? "tx" : "rx");
        if (r.kind == DecodedRecord::Kind::Frame) {
            QCOMPARE(texts.at(FrameView::Counter), QString::number(r.counter));
            QCOMPARE(
                texts.at(FrameView::Checks).startsWith(QStringLiteral("正确")), r.checks.allHold());
            QCOMPARE(texts.at(FrameView::Checks).contains(QStringLiteral("CRC")), !r.checks.crc);
            QCOMPARE(texts.at(FrameView::Checks).contains(QStringLiteral("头校验和")),
                !r.checks.headerSum);
            QCOMPARE(texts.at(FrameView::Checks).contains(QStringLiteral("帧校验和")),
                !r.checks.frameSum);
            QCOMPARE(texts.at(FrameView::Checks).contains(QString::number(r.missingFrames)),
                r.missingFrames > 0);
        } else if (r.kind == DecodedRecord::Kind::RegisterReply) {
            QCOMPARE(texts.at(FrameView::Type), QStringLiteral("寄存器回复"));
            QVERIFY(texts.at(FrameView::Selectors).startsWith(registerFieldsText(r.fields)));
            QVERIFY(decoded.endsWith(registerFieldsText(r.fields)));
        } else {
            QVERIFY(decoded.endsWith(texts.at(FrameView::Selectors)));
        }
    }
    QCOMPARE(records.last().missingFrames, 255);
}

// Stopped after its first rows, the view keeps them: they show, filter and open; read again,
// the file comes in whole.
void FrameViewTest::cancelledLoadStaysUsable()
{
    const QByteArray good = recordlines::lineOf(recordlines::workedFrameOne()) + '\n';
    const QByteArray bad
        = recordlines::lineOf(recordlines::flipped(recordlines::workedFrameOne(), 338)) + '\n';
    QByteArray text;
    constexpr int kLines = 60000;
    text.reserve(kLines * good.size());
    for (int i = 0; i < kLines; ++i)
        text += i % 100 == 99 ? bad : good;
    const QString path = writeFile(QStringLiteral("long.txt"), text);

    FrameView *view = openFrameView();
    FrameModel *model = view->model();
    bool stopped = false;
    const auto stop = connect(model, &FrameModel::progress, view, [&]() {
        if (!stopped && model->rowCount() > 0) {
            stopped = true;
            QVERIFY(view->findChild<QProgressBar *>(QStringLiteral("progressBar_frameLoad"))
                        ->isVisibleTo(view));
            QTest::mouseClick(
                view->findChild<QPushButton *>(QStringLiteral("pushButton_frameCancel")),
                Qt::LeftButton);
        }
    });
    QVERIFY(view->showFile(path));
    QVERIFY(waitLoaded(view));
    disconnect(stop);
    QVERIFY(stopped);
    QVERIFY(model->wasCancelled());
    const int kept = model->rowCount();
    QVERIFY2(kept > 0 && kept < kLines, qPrintable(QString::number(kept)));
    QVERIFY(view->findChild<QLabel *>(QStringLiteral("label_frameCount"))
                ->text()
                .contains(QStringLiteral("读取已停止")));
    QCOMPARE(rowTexts(model, 0).at(FrameView::Checks), QStringLiteral("正确"));
    QCOMPARE(
        rowTexts(model, kept - 1).at(FrameView::Time), QString::fromLatin1(recordlines::kTime));
    view->setFilter(FrameModel::AnyKind, true);
    QCOMPARE(model->rowCount(), kept / 100);
    view->setFilter(FrameModel::AnyKind, false);
    QDialog *detail = view->openRow(kept - 1);
    QVERIFY(detail);
    QCOMPARE(detail->findChild<QTableWidget *>(QStringLiteral("tableWidget_frameCodes"))
                 ->item(15, 15)
                 ->text(),
        QStringLiteral("0"));
    detail->close();

    QVERIFY(view->showFile(path));
    QVERIFY(waitLoaded(view));
    QVERIFY(!model->wasCancelled());
    QCOMPARE(model->rowCount(), kLines);
    QVERIFY(
        rowTexts(model, kLines - 1).at(FrameView::Checks).startsWith(QStringLiteral("错误: CRC")));
}

// Ten million bytes on one received line: its row holds a bounded prefix and the length; the
// whole line opens in rows of 16 bytes, read as they are shown.
void FrameViewTest::longReceivedLineStaysBounded()
{
    constexpr int kBytes = 10000000;
    QByteArray line = QByteArray(recordlines::kTime) + " rx data: ";
    QByteArray hex(3 * kBytes - 1, ' ');
    for (int i = 0; i < kBytes; ++i) {
        static const char digits[] = "0123456789ABCDEF";
        hex[3 * i] = digits[(i >> 4) & 15];
        hex[3 * i + 1] = digits[i & 15];
    }
    const QString path = writeFile(QStringLiteral("long-rx.txt"),
        recordlines::lineOf(recordlines::workedFrameOne()) + '\n' + line + hex + '\n'
            + recordlines::lineOf(recordlines::workedFrameOne()) + '\n');

    FrameView *view = openFrameView();
    QVERIFY(view->showFile(path));
    QVERIFY(waitLoaded(view));
    const FrameModel *model = view->model();
    QCOMPARE(model->rowCount(), 3);
    const QStringList texts = rowTexts(model, 1);
    QVERIFY2(texts.join(QString()).size() < 400,
        qPrintable(QString::number(texts.join(QString()).size())));
    // Seven bytes or more make a register reply: its fields, from the first seven, and the
    // line's length.
    QCOMPARE(texts.at(FrameView::Type), QStringLiteral("寄存器回复"));
    QVERIFY(texts.at(FrameView::Selectors).startsWith(QStringLiteral("CH_TEST: 3, ")));
    QVERIFY(texts.at(FrameView::Selectors).contains(QStringLiteral("10000000")));
    // Painted with the line in view: the row costs what a short one does.
    view->table()->scrollTo(model->index(1, 0));
    view->table()->viewport()->repaint();

    QDialog *detail = view->openRow(1);
    QVERIFY(detail);
    auto *bytes = detail->findChild<QTableView *>(QStringLiteral("tableView_frameLine"));
    QVERIFY(bytes);
    QCOMPARE(bytes->model()->rowCount(), kBytes / 16);
    QCOMPARE(bytes->model()->index(0, 0).data().toString(),
        QStringLiteral("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "));
    // Byte 9,999,984 is the last row's first: its low byte is 0x70.
    QVERIFY(bytes->model()
                ->index(kBytes / 16 - 1, 0)
                .data()
                .toString()
                .startsWith(QStringLiteral("70 71 72")));
    QCOMPARE(bytes->model()->index(kBytes / 16 - 1, 0).data().toString().size(), 47);
    // The view filtered to nothing and reading another file: the open line reads on as it was.
    view->setFilter(FrameModel::Malformed, false);
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(view->showFile(fx->dir().absoluteFilePath(QStringLiteral("missing.txt"))) == false);
    QVERIFY(bytes->model()
                ->index(kBytes / 16 - 1, 0)
                .data()
                .toString()
                .startsWith(QStringLiteral("70 71 72")));
    detail->close();
}

// Open on the session, the view takes in each frame as it is recorded, and a new recording
// file when the service starts one.
void FrameViewTest::followsTheRecording()
{
    QVERIFY(fx->openUart());
    fx->sendVoltage(0, 0, 0);
    FrameView *view = openFrameView();
    QVERIFY(waitLoaded(view));
    const FrameModel *model = view->model();
    QCOMPARE(model->rowCount(), 1);
    fx->sendVoltage(1, 1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, kWaitMs);
    fx->sendVoltage(2, 2, 3);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 3, kWaitMs);
    QCOMPARE(rowTexts(model, 2).at(FrameView::Type), QStringLiteral("异值配置"));
    QCOMPARE(rowTexts(model, 2).at(FrameView::Checks), QStringLiteral("正确"));

    // Closed and opened again a minute later: a second recording file.
    fx->click("pushButton_uartCloseDev");
    fx->advanceClock(60000);
    QVERIFY(fx->openUart());
    fx->sendVoltage(0, 0, 0);
    QCOMPARE(fx->recordingFiles().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 4, kWaitMs);
    QCOMPARE(model->files().size(), 2);
    QVERIFY(view->sourceText().contains(QStringLiteral("2 个记录文件")));
    fx->sendVoltage(0, 0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 5, kWaitMs);
    QVERIFY(
        model->data(model->index(4, 0), Qt::ToolTipRole).toString().endsWith(QStringLiteral(":2")));
}

// A recorded frame opens as its 16 x 16 codes; "load into table" makes them the table, as one
// undo step.
void FrameViewTest::frameCodesLoadIntoTheTable()
{
    QVector<int> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = (i * 37 + 5) % 1024;
    QByteArray frame = recordlines::workedFrameOne();
    frame[2] = char(icd::kTypeDifferentValue);
    icd::packCodes(
        codes.constData(), reinterpret_cast<uint8_t *>(frame.data()) + icd::kDacDataOffset);
    const QString path = writeFile(QStringLiteral("codes.txt"), frameLine(frame) + '\n');

    QVERIFY(fx->window().mw_viewRecording(path));
    FrameView *view = fx->window().mw_frameViewer();
    QVERIFY(view->isVisible());
    QVERIFY(waitLoaded(view));
    QCOMPARE(view->model()->rowCount(), 1);
    QDialog *detail = view->openRow(0);
    QVERIFY(detail);
    auto *grid = detail->findChild<QTableWidget *>(QStringLiteral("tableWidget_frameCodes"));
    QVERIFY(grid);
    QCOMPARE(grid->rowCount(), 16);
    QCOMPARE(grid->columnCount(), 16);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(grid->item(i / 16, i % 16)->text(), QString::number(codes[i]));
    const int steps = fx->window().mw_tableUndoStack()->count();
    QTest::mouseClick(detail->findChild<QPushButton *>(QStringLiteral("pushButton_frameLoadCodes")),
        Qt::LeftButton);
    QCOMPARE(fx->window().mw_tableCodes(), codes);
    QCOMPARE(fx->window().mw_tableUndoStack()->count(), steps + 1);
    QVERIFY(fx->window().mw_tableUndoStack()->text(steps).contains(QStringLiteral("codes.txt:1")));
}

// The write of the second frame fails: it is in the recording file all the same, and the
// journal beside it says it never reached the board.
void FrameViewTest::frameNotWrittenIsNotShownAsSent()
{
    QVERIFY(fx->openUart());
    fx->sendVoltage(0, 0, 0);
    fx->advanceClock(15);
    ch347sim_fail("CH347Uart_Write", 1);
    fx->sendVoltage(0, 0, 0);
    fx->takeBoxes();
    FrameView *view = openFrameView();
    QVERIFY(view && waitLoaded(view));
    const FrameModel *model = view->model();
    QCOMPARE(model->rowCount(), 2);
    QVERIFY(!marked(model, 0));
    QVERIFY(!rowTexts(model, 0).at(FrameView::Checks).contains(QStringLiteral("未发送")));
    QVERIFY(marked(model, 1));
    QVERIFY2(rowTexts(model, 1).at(FrameView::Checks).contains(QStringLiteral("未发送")),
        qPrintable(rowTexts(model, 1).join(QLatin1Char('|'))));
    QCOMPARE(rowTexts(model, 1).at(FrameView::Time).size(), 23);
}

void FrameViewTest::filters_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("failedOnly");
    QTest::addColumn<QList<int>>("lines"); // the lines shown

    // The file: 1 zero parameters, 2 same value, 3 same value with its CRC broken, 4 not a
    // record, 5 a register reply, 6 a short received line.
    QTest::newRow("all") << int(FrameModel::AnyKind) << false << QList<int> { 1, 2, 3, 4, 5, 6 };
    QTest::newRow("failed") << int(FrameModel::AnyKind) << true << QList<int> { 3, 4 };
    QTest::newRow("same value") << int(icd::kTypeSameValue) << false << QList<int> { 2, 3 };
    QTest::newRow("same value, failed") << int(icd::kTypeSameValue) << true << QList<int> { 3 };
    QTest::newRow("zero parameters") << int(icd::kTypeZeroParams) << false << QList<int> { 1 };
    QTest::newRow("register replies")
        << int(FrameModel::RegisterReplies) << false << QList<int> { 5 };
    QTest::newRow("other received") << int(FrameModel::OtherReceived) << false << QList<int> { 6 };
    QTest::newRow("no record") << int(FrameModel::Malformed) << false << QList<int> { 4 };
    QTest::newRow("register read") << int(icd::kTypeRegRead) << false << QList<int> {};
}

void FrameViewTest::filters()
{
    QFETCH(int, kind);
    QFETCH(bool, failedOnly);
    QFETCH(QList<int>, lines);

    QByteArray text = recordlines::lineOf(recordlines::workedFrameOne()) + '\n';
    QVERIFY(fx->openUart());
    fx->sendVoltage(1, 0, 0); // same value, all DACs
    const QByteArray sent = WindowFixture::uartWritten(0).left(340);
    QCOMPARE(uint8_t(sent.at(2)), icd::kTypeSameValue);
    text += frameLine(sent) + '\n';
    text += frameLine(recordlines::flipped(sent, 338)) + '\n';
    text += "no record\n";
    text += QByteArray(recordlines::kTime) + " rx data: 00 00 00 00 00 00 00 00 00 12 34\n";
    text += QByteArray(recordlines::kTime) + " rx data: 01 02\n";
    const QString path = writeFile(QStringLiteral("kinds.txt"), text);

    FrameView *view = openFrameView();
    QVERIFY(view->showFile(path));
    QVERIFY(waitLoaded(view));
    view->setFilter(kind, failedOnly);
    const FrameModel *model = view->model();
    QList<int> shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown << int(model->entry(row).line);
    QCOMPARE(shown, lines);
    view->setFilter(FrameModel::AnyKind, false);
    QCOMPARE(model->rowCount(), 6);
}

// The type column and the kind filter in English after a switch, and in Chinese again after
// the switch back; nothing of the codec's own English names in the Chinese window.
void FrameViewTest::typesFollowTheLanguage()
{
    QVERIFY(fx->openUart());
    fx->sendVoltage(2, 0, 0); // different values, all DACs
    FrameView *view = openFrameView();
    QVERIFY(view && waitLoaded(view));
    const FrameModel *model = view->model();
    auto *kinds = view->findChild<QComboBox *>();
    QVERIFY(kinds);
    const auto items = [kinds] {
        QStringList out;
        for (int i = 0; i < kinds->count(); ++i)
            out << kinds->itemText(i);
        return out;
    };
    struct Step
    {
        const char *language;
        const char *type;
    };
    for (const Step &step : { Step { "en", "Different values" }, Step { "zh", "异值配置" } }) {
        QVERIFY(fx->window().mw_setLanguage(QString::fromLatin1(step.language)));
        QCOMPARE(rowTexts(model, 0).at(FrameView::Type), QString::fromUtf8(step.type));
        QVERIFY2(items().contains(QString::fromUtf8(step.type)), qPrintable(items().join(", ")));
    }
    for (const QString &item : items())
        QVERIFY2(!item.contains(QRegularExpression(QStringLiteral("^[a-z ]+$"))), qPrintable(item));
}

QTEST_MAIN(FrameViewTest)
#include "tst_frameview.moc"
