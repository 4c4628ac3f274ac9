/*
 * Builds the dialog around a FrameModel, which does the reading and holds the rows, while the
 * dialog picks the files, passes the filter on and reports how far a load has come. showSession()
 * and showFile() replace the model's files and move the file watch to the one that may grow. A
 * change seen by the watcher starts a short timer whose timeout makes the model read on, and the
 * model's signals lead back to updateProgress(). An empty m_shownFile means the session is the
 * source, so it is settled before sourceText() is asked. openRow() puts one record in a separate
 * window.
 */
#include "frameview.h"

#include "framemodel.h"
#include "recorddecoder.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A line's text in rows of a fixed width, read from its file as the rows are shown, so a
// line of millions of bytes opens at once and scrolls without being held. It keeps its own
// file and place: the view may read another file or filter its rows meanwhile.
class LineChunks : public QAbstractTableModel
{
public:
    // from skips the start of the line, and the row count is rounded up so that a partial last row
    // is kept. With length 100, from 29 and width 48, 71 bytes remain and (71 + 47) / 48 gives 2
    // rows, the second holding 23 bytes. A line shorter than from gives no rows.
    LineChunks(
        const QString &path, qint64 offset, qint64 length, qint64 from, int width, QObject *parent)
        : QAbstractTableModel(parent)
        , m_file(path)
        , m_start(offset + from)
        , m_length(qMax<qint64>(0, length - from))
        , m_width(width)
        , m_rows(int((m_length + width - 1) / width))
    {
        // A failed open is not reported here: the rows keep their number and data() returns
        // nothing for them.
        m_file.open(QIODevice::ReadOnly);
    }
    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : qMax(0, m_rows);
    }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || !m_file.isOpen())
            return {};
        // Widened before multiplying, so that a place far into a huge line does not overflow an
        // int.
        const qint64 at = qint64(index.row()) * m_width;
        if (!m_file.seek(m_start + at))
            return {};
        // The last row stops at the end of the line, not at the full width, or it would run into
        // the next record. If the file has become shorter since, the read just returns less or
        // nothing.
        return QString::fromUtf8(m_file.read(qMin<qint64>(m_width, m_length - at)));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Rows of hex start at a byte (three characters a byte), others at a character.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return m_width % 3 == 0 ? section * (m_width / 3) : section * m_width;
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    // Mutable because data() is const but has to seek and read.
    mutable QFile m_file;
    qint64 m_start;
    // Must stay declared before m_rows: members are initialized in this order, and the row count
    // is computed from this one.
    qint64 m_length;
    int m_width;
    int m_rows;
};

// Characters skipped at the start of a received line before its bytes are shown; openRow() passes
// it as from.
constexpr int kHexStart = 29;
constexpr int kBytesPerChunk = 16;

} // namespace

FrameView::FrameView(QWidget *parent)
    : QDialog(parent)
    , m_model(new FrameModel(this))
    , m_source(new QLabel(this))
    , m_session(new QPushButton(this))
    , m_open(new QPushButton(this))
    , m_kind(new QComboBox(this))
    , m_failedOnly(new QCheckBox(this))
    , m_progress(new QProgressBar(this))
    , m_cancel(new QPushButton(this))
    , m_count(new QLabel(this))
    , m_table(new QTableView(this))
    , m_watcher(new QFileSystemWatcher(this))
{
    setObjectName(QStringLiteral("frameView"));
    m_table->setObjectName(QStringLiteral("tableView_frames"));
    m_kind->setObjectName(QStringLiteral("comboBox_frameKind"));
    m_failedOnly->setObjectName(QStringLiteral("checkBox_frameFailedOnly"));
    m_progress->setObjectName(QStringLiteral("progressBar_frameLoad"));
    m_cancel->setObjectName(QStringLiteral("pushButton_frameCancel"));
    m_count->setObjectName(QStringLiteral("label_frameCount"));
    // Set before the column widths below, since a header ignores a width for a column it does not
    // have.
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false);
    // Rows of one height and columns sized once: nothing is measured over the rows, so a
    // million of them come in as fast as a few.
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    const int digit = m_table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Widths in digits, in the order of the Column enum. With a digit 8 pixels wide the first
    // column gets 21 * 8 + 12 = 180 pixels.
    const int widths[ColumnCount] = { 21, 5, 12, 40, 6, 20 };
    for (int c = 0; c < ColumnCount; ++c)
        m_table->setColumnWidth(c, widths[c] * digit + 12);
    m_source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Thousandths of the load, not bytes: the bar takes an int, which a file of several gigabytes
    // would overflow.
    m_progress->setRange(0, 1000);
    m_progress->hide();
    m_cancel->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_session);
    buttons->addWidget(m_open);
    buttons->addWidget(m_source, 1);
    auto *filters = new QHBoxLayout;
    filters->addWidget(m_kind);
    filters->addWidget(m_failedOnly);
    filters->addWidget(m_count, 1);
    filters->addWidget(m_progress);
    filters->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(filters);
    layout->addWidget(m_table);

    // The caption is taken from the button when the dialog opens, so it is in the language then
    // shown.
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
    connect(m_cancel, &QPushButton::clicked, m_model, &FrameModel::cancel);
    connect(m_model, &FrameModel::progress, this, &FrameView::updateProgress);
    connect(m_model, &FrameModel::loadFinished, this, &FrameView::updateProgress);
    // Both controls are read whichever one changed, because the model takes the filter as a pair.
    const auto filterChanged = [this]() {
        m_model->setFilter(m_kind->currentData().toInt(), m_failedOnly->isChecked());
    };
    // activated comes only from the user's choice, so refilling the box in fillKinds() or setting
    // its index in setFilter() does not filter the model again.
    connect(m_kind, QOverload<int>::of(&QComboBox::activated), this, filterChanged);
    connect(m_failedOnly, &QCheckBox::toggled, this, filterChanged);
    connect(m_table, &QTableView::activated, this,
        [this](const QModelIndex &index) { openRow(index.row()); });
    m_readOn.setSingleShot(true);
    m_readOn.setInterval(100);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        // A file replaced at its name drops out of the watch: watch the name again.
        if (!m_watcher->files().contains(path) && QFileInfo::exists(path))
            m_watcher->addPath(path);
        // A running timer is left alone, not restarted: a file written to without pause is still
        // read on about 100 ms after the first change, instead of waiting for a quiet moment.
        if (!m_readOn.isActive())
            m_readOn.start();
    });
    connect(&m_readOn, &QTimer::timeout, m_model, &FrameModel::readOn);
    // Needs every widget and the model in place: it sets the texts, fills the kinds and brings the
    // counts up to date.
    retranslate();
    resize(1000, 520);
}

FrameView::~FrameView() = default;

void FrameView::fillKinds()
{
    // The choice is remembered by its data, since the texts change with the language. On the first
    // call the box is empty and every record is chosen.
    const int chosen = m_kind->count() > 0 ? m_kind->currentData().toInt() : FrameModel::AnyKind;
    m_kind->clear();
    m_kind->addItem(tr("所有记录"), int(FrameModel::AnyKind));
    for (int type = icd::kTypeZeroParams; type <= icd::kTypeRegRead; ++type)
        m_kind->addItem(FrameModel::typeName(type), type);
    m_kind->addItem(tr("寄存器回复"), int(FrameModel::RegisterReplies));
    m_kind->addItem(tr("其他接收"), int(FrameModel::OtherReceived));
    m_kind->addItem(tr("无效行"), int(FrameModel::Malformed));
    // findData() gives -1 for a value not in the list, which becomes the first item, all records.
    m_kind->setCurrentIndex(qMax(0, m_kind->findData(chosen)));
}

void FrameView::retranslate()
{
    setWindowTitle(tr("帧查看"));
    m_session->setText(tr("本次会话"));
    m_open->setText(tr("打开记录文件…"));
    m_failedOnly->setText(tr("只看有错的"));
    m_cancel->setText(tr("停止读取"));
    fillKinds();
    m_model->retranslate();
    m_source->setText(sourceText());
    updateProgress();
}

QString FrameView::sourceText() const
{
    // The session shows only its number of files, a single file its absolute path.
    QString text = m_shownFile.isEmpty()
        ? tr("本次会话: %n 个记录文件", nullptr, m_sessionFiles.size())
        : QDir::toNativeSeparators(QFileInfo(m_shownFile).absoluteFilePath());
    // The view's own reason, from a file that would not open in showFile(), goes before a problem
    // the model met while reading.
    QString problem = m_problem;
    if (problem.isEmpty() && !m_model->problem().isEmpty())
        problem = tr("无法读取 %1").arg(m_model->problem());
    if (!problem.isEmpty())
        text += QStringLiteral(" — ") + problem;
    return text;
}

void FrameView::setSessionFiles(const QStringList &paths)
{
    // Kept to tell which paths are new. With a.txt before and a.txt, b.txt now, only b.txt is
    // added and followed.
    const QStringList before = m_sessionFiles;
    m_sessionFiles = paths;
    if (!m_shownFile.isEmpty())
        return;
    // The session shown: a new recording file comes in and is followed from now on.
    if (isVisible() && m_model->files() == before) {
        for (const QString &path : paths) {
            if (!before.contains(path)) {
                m_model->addFile(path);
                follow(path);
            }
        }
    }
    m_source->setText(sourceText());
}

void FrameView::follow(const QString &path)
{
    // One file at most stays watched, so the old watch goes first. An empty path or a missing file
    // leaves nothing watched.
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!path.isEmpty() && QFileInfo::exists(path))
        m_watcher->addPath(path);
}

void FrameView::showSession()
{
    m_shownFile.clear();
    m_problem.clear();
    m_model->load(m_sessionFiles, true);
    follow(m_sessionFiles.isEmpty() ? QString() : m_sessionFiles.last());
    m_source->setText(sourceText());
    updateProgress();
}

bool FrameView::showFile(const QString &path)
{
    // Set even if the open fails below, so that the source line names the file that was asked for,
    // next to the reason.
    m_shownFile = path;
    m_problem.clear();
    // Opened only to learn whether it can be read and, if not, why; the model is given the path,
    // not this handle.
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (opened) {
        m_model->load({ path }, true);
        follow(path);
    } else {
        // Loading an empty list drops the earlier rows, which would otherwise stand under the new
        // file's name.
        m_model->load({}, false);
        follow({});
        m_problem = tr("无法读取: %1").arg(file.errorString());
    }
    m_source->setText(sourceText());
    updateProgress();
    return opened;
}

bool FrameView::loading() const
{
    return m_model->loading();
}

void FrameView::setFilter(int kind, bool failedOnly)
{
    m_kind->setCurrentIndex(qMax(0, m_kind->findData(kind)));
    // Unlike activated, toggled is also emitted when code changes the box. Blocking it leaves one
    // call to the model, with both values, instead of an extra one in between.
    const QSignalBlocker blocker(m_failedOnly);
    m_failedOnly->setChecked(failedOnly);
    m_model->setFilter(kind, failedOnly);
    updateProgress();
}

void FrameView::updateProgress()
{
    const bool loading = m_model->loading();
    const qint64 total = m_model->bytesTotal();
    m_progress->setVisible(loading);
    m_cancel->setVisible(loading);
    // A total of 0 would divide by zero. The bytes read are capped at the total, so the value
    // stays within 1000: 3 GB of 4 GB gives 750.
    if (loading && total > 0)
        m_progress->setValue(int(1000 * qMin(m_model->bytesRead(), total) / total));
    QString count = tr("%n 条记录", nullptr, int(m_model->recordCount()));
    // With a filter set, the rows shown stand before the count of all records read, as in 12 /
    // 340.
    if (m_model->filterKind() != FrameModel::AnyKind || m_model->failedOnly())
        count = tr("显示 %1 / %2").arg(m_model->rowCount()).arg(count);
    if (m_model->wasCancelled())
        count += tr(" (读取已停止)");
    m_count->setText(count);
    if (!loading)
        m_source->setText(sourceText());
}

QDialog *FrameView::openRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    // A copy, because entry() returns a reference into the model, whose entries can change with a
    // later load.
    const FrameIndexEntry e = m_model->entry(row);
    const QString path = m_model->files().value(e.file);
    const QString where = QStringLiteral("%1:%2").arg(m_model->fileName(row)).arg(e.line);
    auto *box = new QDialog(this);
    box->setObjectName(QStringLiteral("frameDetail"));
    // The window deletes itself when closed, so a caller must not use the returned pointer after
    // that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("记录 %1").arg(where));
    auto *layout = new QVBoxLayout(box);
    QStringList summary;
    for (int c = 0; c < ColumnCount; ++c) {
        const QString text = m_model->cellText(e, c);
        if (!text.isEmpty())
            summary << text;
    }
    auto *head = new QLabel(summary.join(QStringLiteral("  ·  ")), box);
    head->setObjectName(QStringLiteral("label_frameSummary"));
    head->setWordWrap(true);
    head->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(head);

    DecodedRecord record;
    // The codes are not kept in the entry but decoded again from the file. If that fails, the next
    // branch excludes frames, so the line ends up as plain text in the last one.
    if (e.recordKind() == DecodedRecord::Kind::Frame && m_model->decodeRow(row, &record)) {
        auto *codes = new QTableWidget(16, 16, box);
        codes->setObjectName(QStringLiteral("tableWidget_frameCodes"));
        codes->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Filled row by row: code 37 lands in row 2, column 5, both counted from 0.
        for (int i = 0; i < record.codes.size(); ++i)
            codes->setItem(i / 16, i % 16, new QTableWidgetItem(QString::number(record.codes[i])));
        codes->resizeColumnsToContents();
        layout->addWidget(codes);
        auto *load = new QPushButton(tr("载入表格"), box);
        load->setObjectName(QStringLiteral("pushButton_frameLoadCodes"));
        // Copied into the lambda, since record is gone by the time the button is clicked.
        const QVector<int> values = record.codes;
        connect(load, &QPushButton::clicked, this,
            [this, values, where]() { emit loadCodes(values, where); });
        layout->addWidget(load);
    } else if (e.wellFormed() && e.recordKind() != DecodedRecord::Kind::Frame) {
        // Null when the record has no decoded register fields; the bytes are shown either way.
        if (const ParsedData *fields = m_model->replyFields(e)) {
            auto *text = new QLabel(registerFieldsText(*fields), box);
            text->setObjectName(QStringLiteral("label_frameFields"));
            text->setWordWrap(true);
            layout->addWidget(text);
        }
        auto *bytes = new QTableView(box);
        bytes->setObjectName(QStringLiteral("tableView_frameLine"));
        // Each row holds 16 bytes at three characters each, 48 characters. The table is the
        // model's parent because setModel() does not take ownership.
        bytes->setModel(
            new LineChunks(path, e.offset, e.length, kHexStart, 3 * kBytesPerChunk, bytes));
        bytes->horizontalHeader()->hide();
        bytes->horizontalHeader()->setStretchLastSection(true);
        bytes->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        layout->addWidget(bytes);
    } else {
        // A line that is no record, or a frame's line that changed since it was read: its text.
        auto *text = new QTableView(box);
        text->setObjectName(QStringLiteral("tableView_frameLine"));
        // Starts at 0 to show the whole line, as nothing can be assumed about its layout here.
        text->setModel(new LineChunks(path, e.offset, e.length, 0, 96, text));
        text->horizontalHeader()->hide();
        text->horizontalHeader()->setStretchLastSection(true);
        text->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        layout->addWidget(text);
    }
    box->resize(760, 460);
    // Shown without blocking, so several records can be open side by side while a load goes on.
    box->show();
    return box;
}
