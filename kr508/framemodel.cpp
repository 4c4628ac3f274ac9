/*
 * Turns recordings into table rows: files are decoded one after another by a FrameLoader, whose
 * slices are appended to one growing list of entries, and cell texts are made from an entry only
 * when a view asks. Loading runs as a chain: startNext starts the loader for file m_next,
 * takeSlice adds what it hands over, and loaderFinished moves to the next file until none is left.
 * With a filter on, m_shown maps rows to entries; without one, a row is the entry's own index. A
 * file's cursor outlives its loader, so readOn and addFile continue from where reading stopped.
 * The model reads a cursor's offset only while no loader is working on it.
 */
#include "framemodel.h"

#include "frameview.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Background of rows that are not good or were never written.
const QColor kMarked(255, 214, 214);
// " tx data: " follows the 19 characters of the time.
constexpr qint64 kHexStart = 29;

// What the parameter bytes mean depends on the frame's type: a register configuration is unpacked
// from all four, a register read uses the first alone, and the other types take the first two as
// group and subgroup.
QString selectorsText(const FrameIndexEntry &e)
{
    if (e.type == icd::kTypeRegConfig) {
        const icd::RegConfig c = icd::unpackRegConfig(e.para[0], e.para[1], e.para[2], e.para[3]);
        return FrameView::tr("DAC %1, 通道 %2").arg(c.dacNumber).arg(c.channel);
    }
    if (e.type == icd::kTypeRegRead)
        return FrameView::tr("DAC %1").arg(e.para[0]);
    // The names are the voltage panel's, translated as the panel shows them.
    const auto shown = [](const QString &name) {
        return QCoreApplication::translate("MainWindow", name.toUtf8().constData());
    };
    const QString group = shown(icd::groupName(e.para[0]));
    const QString sub = shown(icd::subGroupName(e.para[0], e.para[1]));
    static const char kDigits[] = "0123456789ABCDEF";
    // Positions 2, 3, 7 and 8 are the hex digits to fill in: bytes 0x1F and 0x03 give "0x1F/0x03".
    QString raw = QStringLiteral("0x00/0x00");
    raw[2] = QLatin1Char(kDigits[e.para[0] >> 4]);
    raw[3] = QLatin1Char(kDigits[e.para[0] & 15]);
    raw[7] = QLatin1Char(kDigits[e.para[1] >> 4]);
    raw[8] = QLatin1Char(kDigits[e.para[1] & 15]);
    // A selector pair without a name in both tables is shown by its bytes alone.
    if (group.isEmpty() || sub.isEmpty())
        return raw;
    return QStringLiteral("%1 / %2 (%3)").arg(group, sub, raw);
}

// Names the checks that failed, not those that hold: with checks = 5 (HeaderSum and FrameSum) only
// CRC is listed. The notes on a failed write and on missing frames follow either result, so a
// correct frame can carry them too.
QString checksText(const FrameIndexEntry &e)
{
    QString text;
    if (e.checks == FrameIndexEntry::AllChecks) {
        text = FrameView::tr("正确");
    } else {
        QStringList failed;
        if (!(e.checks & FrameIndexEntry::HeaderSum))
            failed << FrameView::tr("头校验和");
        if (!(e.checks & FrameIndexEntry::Crc))
            failed << QStringLiteral("CRC");
        if (!(e.checks & FrameIndexEntry::FrameSum))
            failed << FrameView::tr("帧校验和");
        text = FrameView::tr("错误: %1").arg(failed.join(QStringLiteral(", ")));
    }
    if (e.journal & FrameIndexEntry::NotWritten)
        text += FrameView::tr(" (未发送: 写入失败)");
    if (e.missing > 0)
        text += FrameView::tr(" (之前缺少 %n 帧)", nullptr, e.missing);
    return text;
}

// Splits the decimal-packed numbers by division: clock 90503 gives 9, 905 % 100 = 5 and 3, shown
// as 09:05:03. Milliseconds appear only for a journaled line, padded to three digits, so 7 becomes
// ".007".
QString timeText(const FrameIndexEntry &e)
{
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
               .arg(e.date / 10000, 4, 10, QLatin1Char('0'))
               .arg(e.date / 100 % 100, 2, 10, QLatin1Char('0'))
               .arg(e.date % 100, 2, 10, QLatin1Char('0'))
               .arg(e.clock / 10000, 2, 10, QLatin1Char('0'))
               .arg(e.clock / 100 % 100, 2, 10, QLatin1Char('0'))
               .arg(e.clock % 100, 2, 10, QLatin1Char('0'))
        + (e.journal & FrameIndexEntry::Journaled
                ? QStringLiteral(".%1").arg(e.ms, 3, 10, QLatin1Char('0'))
                : QString());
}

} // namespace

FrameModel::FrameModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    retranslate();
}

// Destroying m_loader with a load under way stops its thread and waits for it.
FrameModel::~FrameModel() = default;

// The table must keep the order of the icd type codes, without gaps, since a name is found by
// subtracting kTypeZeroParams. The range check keeps other codes from indexing outside it.
QString FrameModel::typeName(int type)
{
    static const char *const names[] = { QT_TRANSLATE_NOOP("MainWindow", "参数归零"),
        QT_TRANSLATE_NOOP("MainWindow", "同值配置"), QT_TRANSLATE_NOOP("MainWindow", "异值配置"),
        QT_TRANSLATE_NOOP("MainWindow", "寄存器配置"),
        QT_TRANSLATE_NOOP("MainWindow", "寄存器回读") };
    if (type < icd::kTypeZeroParams || type > icd::kTypeRegRead)
        return icd::frameTypeName(type);
    return QCoreApplication::translate("MainWindow", names[type - icd::kTypeZeroParams]);
}

// Headers are stored, so they have to be rebuilt after a language change. Cell texts are not
// stored; telling the views that all cells changed is enough to have them made again.
void FrameModel::retranslate()
{
    m_headers = QStringList { FrameView::tr("时间"), FrameView::tr("方向"), FrameView::tr("类型"),
        FrameView::tr("分组/参数"), FrameView::tr("计数"), FrameView::tr("校验") };
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// Starts over with a new set of files. The filter stays in force and applies to the new rows as
// they come.
void FrameModel::load(const QStringList &paths, bool followLast)
{
    // Results of the old loader may still be queued for this object after it is gone; the new
    // generation makes the handlers drop them. The loader must end before the cursors it works on
    // are cleared.
    ++m_generation;
    m_loader.reset();
    m_provisionalTail = false;
    beginResetModel();
    m_paths = paths;
    m_names.clear();
    m_cursors.clear();
    m_files.clear();
    m_entries.clear();
    // Gives back the memory of what may have been a very large recording; clear() alone would keep
    // it.
    m_entries.shrink_to_fit();
    m_errors.clear();
    m_replies.clear();
    m_shown.clear();
    m_totalBytes = 0;
    for (const QString &path : paths) {
        m_names << QFileInfo(path).fileName();
        m_cursors.push_back(std::make_shared<FrameFileCursor>(path, m_names.back()));
        m_files.emplace_back();
        m_totalBytes += QFileInfo(path).size();
    }
    endResetModel();
    m_follow = followLast;
    m_next = 0;
    m_doneBytes = 0;
    m_currentBytes = 0;
    m_problem.clear();
    m_cancelled = false;
    m_readOnAsked = false;
    startNext();
}

// Reads what was added to the last file since its cursor stopped. Only a followed load is
// continued.
void FrameModel::readOn()
{
    // A cancelled load stays as the operator stopped it.
    if (!m_follow || m_cursors.empty() || m_cancelled)
        return;
    // Only one loader runs at a time, so the request is remembered and startNext repeats it once
    // the last file is done.
    if (m_loader) {
        m_readOnAsked = true;
        return;
    }
    m_readOnAsked = false;
    const FrameFileCursor &last = *m_cursors.back();
    const QFileInfo info(last.path);
    if (info.exists() && info.size() < last.offset) {
        load(m_paths, m_follow); // not the file that was read
        return;
    }
    if (!info.exists() || info.size() == last.offset)
        return;
    // loaderFinished adds a file's whole offset, so the part already counted is taken out first. A
    // file read to 1000 bytes that grew to 1500 raises the total by 500 and lowers the done bytes
    // by 1000; startNext puts those 1000 back as current bytes.
    m_totalBytes += info.size() - last.offset;
    m_doneBytes -= last.offset;
    m_next = int(m_cursors.size()) - 1;
    startNext();
}

// Appends a file to the load and makes it the followed one; a path already in the list is ignored.
void FrameModel::addFile(const QString &path)
{
    if (m_paths.contains(path))
        return;
    m_paths << path;
    m_names << QFileInfo(path).fileName();
    m_cursors.push_back(std::make_shared<FrameFileCursor>(path, m_names.back()));
    m_files.emplace_back();
    m_totalBytes += QFileInfo(path).size();
    m_follow = true;
    if (m_loader || m_cancelled)
        return; // the load under way reaches it; a cancelled one stays where it stopped
    // The file followed so far is read to its end first, then the new one.
    m_next = int(m_cursors.size()) - 1;
    // Steps back to the file before the new one and takes its offset out of the done bytes,
    // because finishing it again adds the offset again.
    if (m_next > 0) {
        --m_next;
        m_doneBytes -= m_cursors[std::size_t(m_next)]->offset;
    }
    startNext();
}

// Only asks the loader to stop. Rows already taken stay, and the load ends when loaderFinished is
// called.
void FrameModel::cancel()
{
    if (m_loader)
        m_loader->cancel();
}

// Starts the loader for file m_next, or reports the end when there are no more files, which
// happens at once for an empty list.
void FrameModel::startNext()
{
    if (m_next >= int(m_cursors.size())) {
        emit loadFinished();
        if (m_readOnAsked)
            readOn();
        return;
    }
    // Only the last file can still be growing, so only there may an unfinished last line be
    // provisional.
    const bool followed = m_follow && m_next == int(m_cursors.size()) - 1;
    m_currentBytes = m_cursors[std::size_t(m_next)]->offset;
    m_loader
        = std::make_unique<FrameLoader>(m_cursors[std::size_t(m_next)], uint16_t(m_next), followed);
    // Each loader gets its own number, captured by its handlers; a signal delivered after another
    // load has begun no longer matches and is ignored.
    const quint64 generation = ++m_generation;
    connect(m_loader.get(), &FrameLoader::slice, this,
        [this, generation](const std::shared_ptr<FrameIndexSlice> &slice, qint64 bytesRead) {
            if (generation == m_generation)
                takeSlice(slice, bytesRead);
        });
    connect(m_loader.get(), &FrameLoader::finished, this,
        [this, generation](bool cancelled, const QString &problem) {
            if (generation == m_generation)
                loaderFinished(cancelled, problem);
        });
    m_loader->start();
}

// Appends one slice to the index and announces the rows it adds. A provisional entry from before
// goes first, since this slice starts with the same line read again.
void FrameModel::takeSlice(const std::shared_ptr<FrameIndexSlice> &slice, qint64 bytesRead)
{
    m_currentBytes = bytesRead;
    if (m_provisionalTail)
        dropProvisionalTail();
    m_provisionalTail = slice->provisionalTail;
    std::vector<FrameIndexEntry> &in = slice->entries;
    if (!in.empty()) {
        // Room for the whole file at once, judged by the lines so far.
        if (m_entries.capacity() < m_entries.size() + in.size() && bytesRead > 0) {
            // Estimates the final count to avoid repeated reallocation of a huge vector. With 1000
            // entries after 340,000 of 3,400,000 bytes it expects about 10,000, adds 2 percent and
            // the slice's size, and never reserves less than is needed now.
            const double perByte = double(m_entries.size() + in.size())
                / double(qMax<qint64>(1, m_doneBytes + bytesRead));
            const auto expected = std::size_t(perByte * double(m_totalBytes) * 1.02) + in.size();
            m_entries.reserve(qMax(expected, m_entries.size() + in.size()));
        }
        // Slice positions become positions in the model's lists: with 3 errors already held, the
        // slice's error 0 becomes 3. The bases must be taken before the lists grow.
        const auto errorBase = int32_t(m_errors.size());
        const auto replyBase = int32_t(m_replies.size());
        for (FrameIndexEntry &e : in) {
            if (e.aux >= 0)
                e.aux += e.recordKind() == DecodedRecord::Kind::Malformed ? errorBase : replyBase;
        }
        // Errors and replies go in before the rows are announced, because a view may ask for their
        // texts as soon as it hears of them.
        m_errors.insert(m_errors.end(), std::make_move_iterator(slice->errors.begin()),
            std::make_move_iterator(slice->errors.end()));
        m_replies.insert(m_replies.end(), slice->replies.begin(), slice->replies.end());
        if (!m_filtered) {
            const int first = int(m_entries.size());
            beginInsertRows({}, first, first + int(in.size()) - 1);
            m_entries.insert(m_entries.end(), in.begin(), in.end());
            endInsertRows();
        } else {
            // All entries are kept, but only accepted ones become rows: with base 100, accepted
            // positions 2 and 5 add 102 and 105. Nothing is announced when none is accepted, as an
            // empty row range is not valid.
            const auto base = uint32_t(m_entries.size());
            m_entries.insert(m_entries.end(), in.begin(), in.end());
            std::vector<uint32_t> shown;
            for (uint32_t i = 0; i < in.size(); ++i) {
                if (accepts(in[i]))
                    shown.push_back(base + i);
            }
            if (!shown.empty()) {
                const int first = int(m_shown.size());
                beginInsertRows({}, first, first + int(shown.size()) - 1);
                m_shown.insert(m_shown.end(), shown.begin(), shown.end());
                endInsertRows();
            }
        }
    }
    emit progress();
}

// Closes the file at m_next, so m_next may move on only after its name and offset have been used.
void FrameModel::loaderFinished(bool cancelled, const QString &problem)
{
    if (!problem.isEmpty())
        m_problem = QStringLiteral("%1: %2").arg(
            QFileInfo(m_cursors[std::size_t(m_next)]->path).fileName(), problem);
    // Its thread has ended with this signal; the object goes once the signal is done.
    m_loader.release()->deleteLater();
    m_doneBytes += m_cursors[std::size_t(m_next)]->offset;
    m_currentBytes = 0;
    // Cancelling drops the files still waiting as well. m_cancelled then blocks readOn and keeps
    // addFile from starting a loader until the next load.
    if (cancelled) {
        m_cancelled = true;
        m_next = int(m_cursors.size());
        m_readOnAsked = false;
        emit progress();
        emit loadFinished();
        return;
    }
    ++m_next;
    emit progress();
    startNext();
}

// Takes back the last entry, together with its row and its error or reply.
void FrameModel::dropProvisionalTail()
{
    m_provisionalTail = false;
    if (m_entries.empty())
        return;
    const auto last = uint32_t(m_entries.size() - 1);
    const FrameIndexEntry &e = m_entries.back();
    // m_shown is in ascending order, so the entry has a row under a filter only if it is the last
    // one there.
    const bool shown = !m_filtered || (!m_shown.empty() && m_shown.back() == last);
    const int row = m_filtered ? int(m_shown.size()) - 1 : int(last);
    if (shown)
        beginRemoveRows({}, row, row);
    // Lists grow in entry order, so the last entry's text or fields are also the last in their
    // list, and removing them leaves the other indices valid. This must come before the entry
    // itself is removed, since e refers to it.
    if (e.aux >= 0) {
        if (e.wellFormed())
            m_replies.pop_back();
        else
            m_errors.pop_back();
    }
    m_entries.pop_back();
    if (shown && m_filtered)
        m_shown.pop_back();
    if (shown)
        endRemoveRows();
}

// failedOnly keeps malformed lines and frames with a failed check. A frame that was not written
// but passes its checks counts as good here. Any filter kind without a case of its own is compared
// with the frame's type, so those kinds must differ from the type codes.
bool FrameModel::accepts(const FrameIndexEntry &e) const
{
    if (m_failedOnly && e.good())
        return false;
    switch (m_filterKind) {
    case AnyKind:
        return true;
    case RegisterReplies:
        return e.recordKind() == DecodedRecord::Kind::RegisterReply;
    case OtherReceived:
        return e.recordKind() == DecodedRecord::Kind::Received;
    case Malformed:
        return !e.wellFormed();
    default:
        return e.recordKind() == DecodedRecord::Kind::Frame && e.type == m_filterKind;
    }
}

// Tests every entry again and resets the views. Without a filter m_shown stays empty and costs no
// memory.
void FrameModel::setFilter(int kind, bool failedOnly)
{
    beginResetModel();
    m_filterKind = kind;
    m_failedOnly = failedOnly;
    m_filtered = kind != AnyKind || failedOnly;
    m_shown.clear();
    m_shown.shrink_to_fit();
    if (m_filtered) {
        for (uint32_t i = 0; i < m_entries.size(); ++i) {
            if (accepts(m_entries[i]))
                m_shown.push_back(i);
        }
    }
    endResetModel();
}

// The row must be below rowCount(); it is not checked. The reference holds only until entries are
// added or removed.
const FrameIndexEntry &FrameModel::entry(int row) const
{
    return m_filtered ? m_entries[m_shown[std::size_t(row)]] : m_entries[std::size_t(row)];
}

// Opens a file on first use and keeps it open for later rows; the model stays its owner. One that
// failed to open stays in its place closed, so later calls return null without trying again until
// the next load.
QFile *FrameModel::file(int index) const
{
    std::unique_ptr<QFile> &f = m_files[std::size_t(index)];
    if (!f) {
        f = std::make_unique<QFile>(m_paths.at(index));
        if (!f->open(QIODevice::ReadOnly))
            return nullptr;
    }
    return f->isOpen() ? f.get() : nullptr;
}

// Up to n bytes of the row's line starting at from, cut at the line's end so that the next line is
// never included. Empty when the file cannot be read or from lies outside the line.
QByteArray FrameModel::lineText(int row, qint64 from, int n) const
{
    const FrameIndexEntry &e = entry(row);
    QFile *f = file(e.file);
    if (!f || from < 0 || from >= qint64(e.length) || !f->seek(e.offset + from))
        return {};
    return f->read(qMin<qint64>(n, qint64(e.length) - from));
}

// Decodes the full record again from the file, since the index keeps only a summary. A line that
// comes back shorter or as another kind than indexed is refused, which catches a file changed in
// the meantime.
bool FrameModel::decodeRow(int row, DecodedRecord *out) const
{
    const FrameIndexEntry &e = entry(row);
    const QByteArray line = lineText(row, 0, int(qMin<uint32_t>(e.length, INT32_MAX)));
    RecordDecoder decoder(fileName(row), true);
    if (line.size() != qint64(e.length) || !decoder.decodeLine(line, int(e.line), out)
        || out->kind != e.recordKind())
        return false;
    // A new decoder has not seen the preceding frames, so the gap found while loading is copied
    // in.
    out->missingFrames = e.missing;
    return true;
}

QString FrameModel::fileName(int row) const
{
    return m_names.at(entry(row).file);
}

// The shared empty string lets a reference be returned for entries without an error too.
const QString &FrameModel::errorText(const FrameIndexEntry &e) const
{
    static const QString none;
    return !e.wellFormed() && e.aux >= 0 ? m_errors[std::size_t(e.aux)] : none;
}

// Null for anything but a register reply. The pointer must not be kept: taking another slice can
// move the list.
const ParsedData *FrameModel::replyFields(const FrameIndexEntry &e) const
{
    return e.recordKind() == DecodedRecord::Kind::RegisterReply && e.aux >= 0
        ? &m_replies[std::size_t(e.aux)]
        : nullptr;
}

QString FrameModel::receivedText(const FrameIndexEntry &e) const
{
    // Read from the file, at most kShownBytes: a line of millions of bytes costs no more.
    QFile *f = file(e.file);
    // With n of 0 the length below would be -1, hence the early return.
    const int n = int(qMin<uint32_t>(e.byteCount, kShownBytes));
    if (!f || n == 0 || !f->seek(e.offset + kHexStart))
        return {};
    // Each byte takes two hex digits, with one separator between bytes: 4 bytes are 3 * 4 - 1 = 11
    // characters.
    QString text = QString::fromLatin1(f->read(3 * n - 1));
    if (e.byteCount > uint32_t(kShownBytes))
        text += FrameView::tr(" … (共 %n 字节)", nullptr, int(e.byteCount));
    return text;
}

QString FrameModel::cellText(const FrameIndexEntry &e, int column) const
{
    // A malformed line has no usable time, so its file and line number stand in that column and
    // the reason under the checks.
    if (!e.wellFormed()) {
        if (column == Time)
            return QStringLiteral("%1:%2").arg(m_names.at(e.file)).arg(e.line);
        if (column == Checks)
            return FrameView::tr("无效行: %1").arg(errorText(e));
        return {};
    }
    // Time and direction are the same for every well-formed kind; the other columns depend on the
    // kind.
    switch (column) {
    case Time:
        return timeText(e);
    case Direction:
        return e.transmit ? QStringLiteral("tx") : QStringLiteral("rx");
    default:
        break;
    }
    switch (e.recordKind()) {
    case DecodedRecord::Kind::Frame:
        switch (column) {
        case Type:
            return typeName(e.type);
        case Selectors:
            return selectorsText(e);
        case Counter:
            return QString::number(e.counter);
        case Checks:
            return checksText(e);
        default:
            return {};
        }
    case DecodedRecord::Kind::RegisterReply:
        if (column == Type)
            return FrameView::tr("寄存器回复");
        if (column == Selectors) {
            // The fields are the first bytes'; bytes pending before a read come in the same line.
            QString text = registerFieldsText(*replyFields(e));
            if (e.byteCount > uint32_t(icd::kRegReplySize))
                text += FrameView::tr(" … (共 %n 字节)", nullptr, int(e.byteCount));
            return text;
        }
        return {};
    default:
        if (column == Type)
            return FrameView::tr("接收 %n 字节", nullptr, int(e.byteCount));
        if (column == Selectors)
            return receivedText(e);
        return {};
    }
}

// A table has no child rows, so a valid parent gets 0.
int FrameModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_filtered ? m_shown.size() : m_entries.size());
}

int FrameModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Showing a received line's bytes reads its file during this call; the other texts come from
// memory.
QVariant FrameModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FrameIndexEntry &e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(e, index.column());
    case Qt::ToolTipRole:
        return QStringLiteral("%1:%2").arg(m_names.at(e.file)).arg(e.line);
    case Qt::BackgroundRole:
        // A frame never written is marked as a failed one is: it is not what the board got.
        return e.good() && !(e.journal & FrameIndexEntry::NotWritten) ? QVariant()
                                                                      : QVariant(QBrush(kMarked));
    default:
        return {};
    }
}

QVariant FrameModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < m_headers.size())
        return m_headers.at(section);
    // The base class numbers the rows from 1, so under a filter the numbers count shown rows, not
    // lines of the file.
    return QAbstractTableModel::headerData(section, orientation, role);
}
