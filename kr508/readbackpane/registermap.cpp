/*
 * Keeps, for each DAC, the last configuration sent and the last reading received, and shows both
 * side by side in a table. Session signals feed it: onFrame() records configurations from written
 * frames, onReply() records readings, and each redraws its DAC's row. The records fill from
 * construction on, while the table is built at the first call of table(), so the drawing methods
 * do nothing before that. choose() goes the other way and copies a DAC's values into the form's
 * boxes. DAC numbers start at 1; rows and records start at 0.
 */
#include "registermap.h"

#include "session.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>

namespace {

// The fields' columns, then the time of the reading.
constexpr int kTime = int(RegisterMap::kColumnFields.size());
constexpr int kColumns = kTime + 1;

// Takes only columns below kTime: the time column has no field behind it.
const icd::RegisterFieldSpec &specOf(int column)
{
    return icd::kRegisterFields[RegisterMap::kColumnFields[std::size_t(column)]];
}

// Binary fields are padded with zeros to their full width: the value 1 in a 3-bit field reads 001.
QString valueText(const icd::RegisterFieldSpec &f, unsigned value)
{
    return f.binary ? QStringLiteral("%1").arg(value, f.bits, 2, QLatin1Char('0'))
                    : QString::number(value);
}

// A configurable field's configured and read values, as the table shows them.
struct Pair
{
    QString configured;
    QString read;
};

// Calls f.configured unchecked, so it is only for fields that have one. It converts both sides
// even when one is not known yet; showRow() puts a dash in place of that one.
Pair pairOf(const icd::RegisterFieldSpec &f, const RegisterMap::Dac &d)
{
    return { valueText(f, f.configured(d.config)), valueText(f, f.read(d.fields)) };
}

} // namespace

// Without a session nothing is connected, and the records stay empty.
RegisterMap::RegisterMap(kr508::Session *session, QWidget *form, QObject *parent)
    : QObject(parent)
    , m_form(form)
{
    if (session) {
        connect(session, &kr508::Session::frameWritten, this,
            [this](int, int type, const QByteArray &frame) { onFrame(type, frame); });
        connect(session, &kr508::Session::replyReceived, this, &RegisterMap::onReply);
    }
}

// Built once, without a parent: whoever places it takes it over. What was recorded before this
// call appears at once.
QTableWidget *RegisterMap::table()
{
    if (m_table)
        return m_table;
    m_table = new QTableWidget(kDacs, kColumns);
    m_table->setObjectName(QStringLiteral("tableWidget_registerMap"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // showRow() uses the items without a null check, so every cell needs one before the first row
    // is drawn.
    for (int dac = 1; dac <= kDacs; ++dac)
        for (int column = 0; column < kColumns; ++column)
            m_table->setItem(dac - 1, column, new QTableWidgetItem());
    retranslate();
    for (int dac = 1; dac <= kDacs; ++dac)
        showRow(dac);
    // Row 4 is DAC 5.
    connect(
        m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { choose(row + 1); });
    return m_table;
}

void RegisterMap::retranslate()
{
    if (!m_table)
        return;
    QStringList headers;
    // Which of each pair is which, in the header itself, not only in the tooltip.
    for (int column = 0; column < kTime; ++column) {
        const icd::RegisterFieldSpec &f = specOf(column);
        headers << QStringLiteral("%1\n%2").arg(
            QLatin1String(f.name), f.configured ? tr("配置 / 读回") : tr("读回"));
    }
    headers << tr("读回时间");
    m_table->setHorizontalHeaderLabels(headers);
    QStringList rows;
    for (int dac = 1; dac <= kDacs; ++dac)
        rows << tr("编号%1").arg(dac);
    m_table->setVerticalHeaderLabels(rows);
    m_table->setToolTip(tr("每格: 配置值 / 读回值; 不同的标红。双击一行把该DAC放进寄存器配置区。"));
    // The rows hold translated text too, in the note of a failed reading, so they are drawn again.
    for (int dac = 1; dac <= kDacs; ++dac)
        showRow(dac);
}

// An empty list does not mean that the values match: it is also the answer when the DAC was never
// configured, never read, or its last reading failed.
QStringList RegisterMap::differences(int number) const
{
    QStringList out;
    const Dac &d = dac(number);
    if (!d.configured || !d.read || d.readFailed)
        return out;
    for (int column = 0; column < kTime; ++column) {
        const icd::RegisterFieldSpec &f = specOf(column);
        // The raw values are compared, not their texts; fields that can't be configured are passed
        // over.
        if (f.configured && f.configured(d.config) != f.read(d.fields))
            out << QString::fromLatin1(f.name);
    }
    return out;
}

// Records what went out on the wire, not what the form shows, so frames sent from elsewhere in the
// program count as well.
void RegisterMap::onFrame(int type, const QByteArray &frame)
{
    // The four parameter bytes must be there before they are read through the raw pointer below.
    if (type != icd::kTypeRegConfig || frame.size() < icd::kParaOffset + 4)
        return;
    const auto *p = reinterpret_cast<const uint8_t *>(frame.constData()) + icd::kParaOffset;
    const icd::RegConfig config = icd::unpackRegConfig(p[0], p[1], p[2], p[3]);
    // A number of 0 would wrap to a huge index in the std::size_t cast below.
    if (config.dacNumber < 1 || config.dacNumber > kDacs)
        return;
    Dac &d = m_dacs[std::size_t(config.dacNumber - 1)];
    d.configured = true;
    d.config = config;
    showRow(config.dacNumber);
}

// A failed reading also replaces the one before it: its time is kept and shown, while readFailed
// keeps its fields out of the table, the comparison and the form.
void RegisterMap::onReply(const kr508::RegisterReading &reading)
{
    if (reading.dac < 1 || reading.dac > kDacs)
        return;
    Dac &d = m_dacs[std::size_t(reading.dac - 1)];
    d.read = true;
    d.readFailed = bool(reading.fault);
    d.fields = reading.fields;
    d.readAt = reading.time;
    showRow(reading.dac);
}

// Expects a number from 1 to kDacs; the callers see to that. Every cell is written anew, text and
// background, so nothing of an earlier state remains.
void RegisterMap::showRow(int number)
{
    if (!m_table)
        return;
    const Dac &d = dac(number);
    const int row = number - 1;
    const QStringList differ = differences(number);
    for (int column = 0; column < kColumns; ++column) {
        QTableWidgetItem *item = m_table->item(row, column);
        QString text;
        bool marked = false;
        // Empty before the first reading, then its time; a failed one adds a note and is marked.
        if (column == kTime) {
            text = !d.read ? QString()
                : d.readFailed
                ? tr("%1 读取失败").arg(d.readAt.toString(QStringLiteral("hh:mm:ss.zzz")))
                : d.readAt.toString(QStringLiteral("hh:mm:ss.zzz"));
            marked = d.read && d.readFailed;
        } else if (specOf(column).configured) {
            // Configured 5 and read 4 shows as "5 / 4" and marked; with no good reading it is "5 /
            // –" and unmarked, since differences() is then empty.
            const icd::RegisterFieldSpec &f = specOf(column);
            const Pair p = pairOf(f, d);
            text = QStringLiteral("%1 / %2").arg(d.configured ? p.configured : QStringLiteral("–"),
                d.read && !d.readFailed ? p.read : QStringLiteral("–"));
            marked = differ.contains(QString::fromLatin1(f.name));
        } else if (d.read && !d.readFailed) {
            // A field that is only read has nothing to be compared with, so it is never marked.
            const icd::RegisterFieldSpec &f = specOf(column);
            text = valueText(f, f.read(d.fields));
        }
        item->setText(text);
        // The default brush takes away an earlier mark once the values agree again.
        item->setBackground(marked ? QBrush(QColor(0xFF, 0xC8, 0xC8)) : QBrush());
    }
}

// Fills the form's boxes, found by object name, and sends nothing itself. False means a number out
// of range or no form; true does not promise that every box was found.
bool RegisterMap::choose(int number)
{
    if (number < 1 || number > kDacs || !m_form)
        return false;
    const Dac &d = dac(number);
    // A missing box or an index outside its entries leaves the form as it is there.
    const auto combo = [this](const char *name, int index) {
        if (auto *box = m_form->findChild<QComboBox *>(QLatin1String(name)))
            if (index >= 0 && index < box->count())
                box->setCurrentIndex(index);
    };
    const auto check = [this](const char *name, bool on) {
        if (auto *box = m_form->findChild<QCheckBox *>(QLatin1String(name)))
            box->setChecked(on);
    };
    combo("comboBox_icdDacId", number - 1);
    const bool haveRead = d.read && !d.readFailed;
    // Nothing known of it: only the number changes.
    if (!d.configured && !haveRead)
        return true;
    // What was sent takes precedence over what was read; the reading fills in only for a DAC that
    // was never configured.
    icd::RegConfig c = d.config;
    if (!d.configured) {
        c.channel = d.fields.CH_TEST;
        c.enTadc = d.fields.EN_TADC;
        c.fbkEn = d.fields.FBK_EN;
        c.tempTestEn = d.fields.TEMPTEST_EN;
        c.testTadc = d.fields.TEST_TADC;
        c.trigTadc = d.fields.TRIG_TADC;
        c.icon18 = d.fields.ICON18;
        c.nClkDiv18 = d.fields.N_CLKDIV18;
    }
    // Channels count from 1 and entries from 0: channel 3 selects entry 2, and channel 0 gives -1,
    // which combo() ignores.
    combo("comboBox_icdDacCh", c.channel - 1);
    check("checkBox_icdEN_TADC", c.enTadc);
    check("checkBox_icdFBK_EN", c.fbkEn);
    check("checkBox_icdTEMPTEST", c.tempTestEn);
    check("checkBox_icdTEST_EN", c.testTadc);
    check("checkBox_icdTRIG_TADC", c.trigTadc);
    // These two codes are used as entry indexes directly, so the order of the entries in the form
    // has to follow the codes.
    combo("comboBox_icdRefCurr", c.icon18);
    combo("comboBox_icdADCClkPrs", c.nClkDiv18);
    return true;
}
