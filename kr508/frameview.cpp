#include "frameview.h"

#include "recorddecoder.h"

#include <QBrush>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QVector>

namespace {

const QColor kMarked(255, 214, 214);

QString selectorsText(const DecodedRecord &r)
{
    if (r.type == icd::kTypeRegConfig) {
        const auto b = reinterpret_cast<const uint8_t *>(r.bytes.constData()) + icd::kParaOffset;
        const icd::RegConfig c = icd::unpackRegConfig(b[0], b[1], b[2], b[3]);
        return FrameView::tr("DAC %1, 通道 %2").arg(c.dacNumber).arg(c.channel);
    }
    if (r.type == icd::kTypeRegRead)
        return FrameView::tr("DAC %1").arg(r.p0);
    // The names are the voltage panel's, translated as the panel shows them.
    const auto shown = [](const QString &name) {
        return QCoreApplication::translate("MainWindow", name.toUtf8().constData());
    };
    const QString group = shown(icd::groupName(static_cast<uint8_t>(r.p0)));
    const QString sub
        = shown(icd::subGroupName(static_cast<uint8_t>(r.p0), static_cast<uint8_t>(r.p1)));
    const QString raw = QStringLiteral("0x%1/0x%2")
                            .arg(r.p0, 2, 16, QLatin1Char('0'))
                            .arg(r.p1, 2, 16, QLatin1Char('0'))
                            .toUpper()
                            .replace(QLatin1String("0X"), QLatin1String("0x"));
    if (group.isEmpty() || sub.isEmpty())
        return raw;
    return QStringLiteral("%1 / %2 (%3)").arg(group, sub, raw);
}

QString checksText(const DecodedRecord &r)
{
    if (r.checks.allHold())
        return FrameView::tr("正确");
    QStringList failed;
    if (!r.checks.headerSum)
        failed << FrameView::tr("头校验和");
    if (!r.checks.crc)
        failed << QStringLiteral("CRC");
    if (!r.checks.frameSum)
        failed << FrameView::tr("帧校验和");
    return FrameView::tr("错误: %1").arg(failed.join(QStringLiteral(", ")));
}

} // namespace

FrameView::FrameView(QWidget *parent)
    : QDialog(parent)
    , m_source(new QLabel(this))
    , m_session(new QPushButton(this))
    , m_open(new QPushButton(this))
    , m_table(new QTableWidget(0, ColumnCount, this))
{
    setObjectName(QStringLiteral("frameView"));
    m_table->setObjectName(QStringLiteral("tableWidget_frames"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_source->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_session);
    buttons->addWidget(m_open);
    buttons->addWidget(m_source, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_table);

    askFile = [this]() {
        return QFileDialog::getOpenFileName(
            this, m_open->text(), QString(), tr("记录文件 (*.txt);;所有文件 (*)"));
    };
    connect(m_session, &QPushButton::clicked, this, &FrameView::showSession);
    connect(m_open, &QPushButton::clicked, this, [this]() {
        const QString path = askFile ? askFile() : QString();
        if (!path.isEmpty())
            showFile(path);
    });
    retranslate();
    resize(900, 480);
}

void FrameView::retranslate()
{
    setWindowTitle(tr("帧查看"));
    m_session->setText(tr("本次会话"));
    m_open->setText(tr("打开记录文件…"));
    m_table->setHorizontalHeaderLabels(
        { tr("时间"), tr("方向"), tr("类型"), tr("分组/参数"), tr("计数"), tr("校验") });
    m_source->setText(sourceText());
}

QString FrameView::sourceText() const
{
    QString text = m_shownFile.isEmpty()
        ? tr("本次会话: %n 个记录文件", nullptr, m_sessionFiles.size())
        : QDir::toNativeSeparators(QFileInfo(m_shownFile).absoluteFilePath());
    if (!m_problem.isEmpty())
        text += QStringLiteral(" — ") + m_problem;
    return text;
}

void FrameView::setSessionFiles(const QStringList &paths)
{
    m_sessionFiles = paths;
    if (m_shownFile.isEmpty())
        m_source->setText(sourceText());
}

void FrameView::showSession()
{
    m_shownFile.clear();
    m_problem.clear();
    clearRows();
    for (const QString &path : qAsConst(m_sessionFiles)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            m_problem = tr("无法读取 %1: %2").arg(path, file.errorString());
            continue;
        }
        addRecords(file.readAll(), QFileInfo(path).fileName());
    }
    m_source->setText(sourceText());
}

bool FrameView::showFile(const QString &path)
{
    m_shownFile = path;
    m_problem.clear();
    clearRows();
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (opened)
        addRecords(file.readAll(), QFileInfo(path).fileName());
    else
        m_problem = tr("无法读取: %1").arg(file.errorString());
    m_source->setText(sourceText());
    return opened;
}

void FrameView::clearRows()
{
    m_table->setRowCount(0);
}

void FrameView::addRecords(const QByteArray &text, const QString &fileName)
{
    const QVector<DecodedRecord> records = RecordDecoder::decodeText(text, fileName);
    for (const DecodedRecord &record : records)
        addRow(record);
    m_table->resizeColumnsToContents();
}

void FrameView::addRow(const DecodedRecord &r)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    QVector<QString> cells(ColumnCount);
    const QString where = QStringLiteral("%1:%2").arg(r.file).arg(r.line);
    if (!r.wellFormed()) {
        cells[Time] = where;
        cells[Checks] = tr("无效行: %1").arg(r.error);
    } else {
        cells[Time] = r.time;
        cells[Direction] = r.transmit ? QStringLiteral("tx") : QStringLiteral("rx");
        switch (r.kind) {
        case DecodedRecord::Kind::Frame:
            cells[Type] = icd::frameTypeName(r.type);
            cells[Selectors] = selectorsText(r);
            cells[Counter] = QString::number(r.counter);
            cells[Checks] = checksText(r);
            if (r.missingFrames > 0)
                cells[Checks] += tr(" (之前缺少 %n 帧)", nullptr, r.missingFrames);
            break;
        case DecodedRecord::Kind::RegisterReply:
            cells[Type] = tr("寄存器回复");
            cells[Selectors] = QString::fromLatin1(r.bytes.toHex(' ').toUpper());
            break;
        default:
            cells[Type] = tr("接收 %n 字节", nullptr, r.bytes.size());
            cells[Selectors] = QString::fromLatin1(r.bytes.toHex(' ').toUpper());
            break;
        }
    }
    const bool marked = !r.good();
    for (int c = 0; c < ColumnCount; ++c) {
        auto *item = new QTableWidgetItem(cells.at(c));
        item->setToolTip(where);
        if (marked)
            item->setBackground(kMarked);
        m_table->setItem(row, c, item);
    }
}
