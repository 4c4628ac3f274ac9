// The frame view's rows: a table model over the index of one or more recording files, filled
// by FrameLoader slices while the window keeps running, filtered by kind and by failed checks.
// Each row's texts are made when the view asks for them; a long received line shows a bounded
// prefix and its length.
#ifndef FRAMEMODEL_H
#define FRAMEMODEL_H

#include "frameindex.h"

#include <QAbstractTableModel>
#include <QFile>
#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

class FrameModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Time, Direction, Type, Selectors, Counter, Checks, ColumnCount };
    // What the filter lets through: every record, frames of one type (the frame types are
    // 1 to 3), register replies, other received lines, lines that are no record.
    enum Kind { AnyKind = -1, RegisterReplies = 100, OtherReceived, Malformed };
    // A received line shows at most this many bytes in its row.
    static constexpr int kShownBytes = 32;

    explicit FrameModel(QObject *parent = nullptr);
    ~FrameModel() override;

    // Drops every row and file, stops a load, and starts reading paths in order; the last
    // one is followed as it grows when follow is set.
    void load(const QStringList &paths, bool followLast);
    // Adds a file after the others and follows it instead of the one before.
    void addFile(const QString &path);
    // Reads on in the followed file from where the last read ended; nothing while a load runs
    // (it is asked again when that one ends). A file that shrank is read again from the start.
    void readOn();
    // Stops the load; what was read stays, usable.
    void cancel();
    bool loading() const { return m_loader != nullptr; }
    // Bytes read of all files, and their size, for the progress bar.
    qint64 bytesRead() const { return m_doneBytes + m_currentBytes; }
    qint64 bytesTotal() const { return m_totalBytes; }
    // Why the last file that failed could not be read; empty when none failed.
    QString problem() const { return m_problem; }
    bool wasCancelled() const { return m_cancelled; }
    QStringList files() const { return m_paths; }

    void setFilter(int kind, bool failedOnly);
    int filterKind() const { return m_filterKind; }
    bool failedOnly() const { return m_failedOnly; }

    // Every record read (also those filtered out) and the entry behind a shown row.
    std::size_t recordCount() const { return m_entries.size(); }
    const FrameIndexEntry &entry(int row) const;
    // The record of a row decoded again from its file, with the frame's codes; false when the
    // line cannot be read back (the file changed).
    bool decodeRow(int row, DecodedRecord *out) const;
    // Up to n characters of a row's line from character from on; empty when it cannot be read.
    QByteArray lineText(int row, qint64 from, int n) const;
    QString fileName(int row) const;
    const QString &errorText(const FrameIndexEntry &e) const;
    const ParsedData *replyFields(const FrameIndexEntry &e) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void retranslate();
    // A frame type in the window's language: the form's own words for it (the codec's names
    // are the command line's English).
    static QString typeName(int type);

    // A row's cell texts as the view shows them.
    QString cellText(const FrameIndexEntry &e, int column) const;

signals:
    // Rows came in or the load ended; for the progress bar.
    void progress();
    // The load ended (read to the end, cancelled or failed).
    void loadFinished();

private:
    void startNext();
    void takeSlice(const std::shared_ptr<FrameIndexSlice> &slice, qint64 bytesRead);
    void dropProvisionalTail();
    void loaderFinished(bool cancelled, const QString &problem);
    bool accepts(const FrameIndexEntry &e) const;
    QString receivedText(const FrameIndexEntry &e) const;
    QFile *file(int index) const;

    QStringList m_paths;
    QStringList m_names; // the files' names without their folders
    std::vector<std::shared_ptr<FrameFileCursor>> m_cursors;
    bool m_follow = false;
    int m_next = 0; // the next file to load in a load of several
    bool m_readOnAsked = false;
    std::unique_ptr<FrameLoader> m_loader;
    qint64 m_doneBytes = 0;
    qint64 m_currentBytes = 0;
    qint64 m_totalBytes = 0;
    QString m_problem;
    bool m_cancelled = false;
    // Slices and ends of loads given up are dropped by this count.
    quint64 m_generation = 0;
    // The last entry is a followed file's line not yet ended.
    bool m_provisionalTail = false;

    std::vector<FrameIndexEntry> m_entries;
    std::vector<QString> m_errors;
    std::vector<ParsedData> m_replies;
    // Rows shown while a filter is set: indexes into m_entries.
    std::vector<uint32_t> m_shown;
    bool m_filtered = false;
    int m_filterKind = AnyKind;
    bool m_failedOnly = false;
    QStringList m_headers;
    // Opened when a row's line is read back.
    mutable std::vector<std::unique_ptr<QFile>> m_files;
};

#endif
