#include "registermap.h"

#include "session.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>

namespace {

// The columns: the configurable fields (configured / read), then what only a reading has.
enum Column {
    kChannel,
    kEnTadc,
    kFbkEn,
    kTempTest,
    kTestTadc,
    kTrigTadc,
    kIcon18,
    kClkDiv,
    kVcon,
    kEoc,
    kAdcOut,
    kDFb,
    kTime,
    kColumns
};

const char *const kHeaders[kColumns] = { "CH_TEST", "EN_TADC", "FBK_EN", "TEMPTEST_EN", "TEST_TADC",
    "TRIG_TADC", "ICON18", "N_CLKDIV18", "VCON", "EOC", "ADC_OUT", "D_FB", nullptr };

QString binary(unsigned value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 2, QLatin1Char('0'));
}

// A configurable field's configured and read values, as the table shows them.
struct Pair
{
    QString configured;
    QString read;
};

Pair pairOf(int column, const RegisterMap::Dac &d)
{
    const icd::RegConfig &c = d.config;
    const ParsedData &f = d.fields;
    switch (column) {
    case kChannel:
        return { QString::number(c.channel), QString::number(f.CH_TEST) };
    case kEnTadc:
        return { QString::number(c.enTadc), QString::number(f.EN_TADC) };
    case kFbkEn:
        return { QString::number(c.fbkEn), QString::number(f.FBK_EN) };
    case kTempTest:
        return { QString::number(c.tempTestEn), QString::number(f.TEMPTEST_EN) };
    case kTestTadc:
        return { QString::number(c.testTadc), QString::number(f.TEST_TADC) };
    case kTrigTadc:
        return { QString::number(c.trigTadc), QString::number(f.TRIG_TADC) };
    case kIcon18:
        return { binary(unsigned(c.icon18), 4), binary(f.ICON18, 4) };
    case kClkDiv:
        return { binary(unsigned(c.nClkDiv18), 2), binary(f.N_CLKDIV18, 2) };
    default:
        break;
    }
    return {};
}

} // namespace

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
    for (int dac = 1; dac <= kDacs; ++dac)
        for (int column = 0; column < kColumns; ++column)
            m_table->setItem(dac - 1, column, new QTableWidgetItem());
    retranslate();
    for (int dac = 1; dac <= kDacs; ++dac)
        showRow(dac);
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
    for (int column = 0; column < kColumns; ++column)
        headers << (!kHeaders[column] ? tr("读回时间")
                : column < kVcon
                ? QStringLiteral("%1\n%2").arg(QLatin1String(kHeaders[column]), tr("配置 / 读回"))
                : QStringLiteral("%1\n%2").arg(QLatin1String(kHeaders[column]), tr("读回")));
    m_table->setHorizontalHeaderLabels(headers);
    QStringList rows;
    for (int dac = 1; dac <= kDacs; ++dac)
        rows << tr("编号%1").arg(dac);
    m_table->setVerticalHeaderLabels(rows);
    m_table->setToolTip(tr("每格: 配置值 / 读回值; 不同的标红。双击一行把该DAC放进寄存器配置区。"));
    for (int dac = 1; dac <= kDacs; ++dac)
        showRow(dac);
}

QStringList RegisterMap::differences(int number) const
{
    QStringList out;
    const Dac &d = dac(number);
    if (!d.configured || !d.read || d.readFailed)
        return out;
    for (int column = kChannel; column <= kClkDiv; ++column) {
        const Pair p = pairOf(column, d);
        if (p.configured != p.read)
            out << QString::fromLatin1(kHeaders[column]);
    }
    return out;
}

void RegisterMap::onFrame(int type, const QByteArray &frame)
{
    if (type != icd::kTypeRegConfig || frame.size() < icd::kParaOffset + 4)
        return;
    const auto *p = reinterpret_cast<const uint8_t *>(frame.constData()) + icd::kParaOffset;
    const icd::RegConfig config = icd::unpackRegConfig(p[0], p[1], p[2], p[3]);
    if (config.dacNumber < 1 || config.dacNumber > kDacs)
        return;
    Dac &d = m_dacs[std::size_t(config.dacNumber - 1)];
    d.configured = true;
    d.config = config;
    showRow(config.dacNumber);
}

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
        if (column <= kClkDiv) {
            const Pair p = pairOf(column, d);
            text = QStringLiteral("%1 / %2").arg(d.configured ? p.configured : QStringLiteral("–"),
                d.read && !d.readFailed ? p.read : QStringLiteral("–"));
            marked = differ.contains(QString::fromLatin1(kHeaders[column]));
        } else if (column == kTime) {
            text = !d.read ? QString()
                : d.readFailed
                ? tr("%1 读取失败").arg(d.readAt.toString(QStringLiteral("hh:mm:ss.zzz")))
                : d.readAt.toString(QStringLiteral("hh:mm:ss.zzz"));
            marked = d.read && d.readFailed;
        } else if (d.read && !d.readFailed) {
            const ParsedData &f = d.fields;
            const unsigned value = column == kVcon ? f.VCON
                : column == kEoc                   ? f.EOC
                : column == kAdcOut                ? f.ADC_OUT
                                                   : f.D_FB;
            text = column == kVcon ? binary(value, 2) : QString::number(value);
        }
        item->setText(text);
        item->setBackground(marked ? QBrush(QColor(0xFF, 0xC8, 0xC8)) : QBrush());
    }
}

bool RegisterMap::choose(int number)
{
    if (number < 1 || number > kDacs || !m_form)
        return false;
    const Dac &d = dac(number);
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
    combo("comboBox_icdDacCh", c.channel - 1);
    check("checkBox_icdEN_TADC", c.enTadc);
    check("checkBox_icdFBK_EN", c.fbkEn);
    check("checkBox_icdTEMPTEST", c.tempTestEn);
    check("checkBox_icdTEST_EN", c.testTadc);
    check("checkBox_icdTRIG_TADC", c.trigTadc);
    combo("comboBox_icdRefCurr", c.icon18);
    combo("comboBox_icdADCClkPrs", c.nClkDiv18);
    return true;
}
