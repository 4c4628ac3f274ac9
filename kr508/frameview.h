#ifndef FRAMEVIEW_H
#define FRAMEVIEW_H

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <functional>

class FrameModel;
class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

// Lists recorded frames as the record decoder reads them: time, direction, type, selectors,
// counter and checks, one row a record; lines that are not records are marked and say why.
// It shows either this session's recording files, following the current one as frames are
// sent, or one file the operator opens. Files are read in a thread of their own, with a
// progress bar and a cancel; the window goes on meanwhile.
class FrameView : public QDialog
{
    Q_OBJECT

public:
    enum Column { Time, Direction, Type, Selectors, Counter, Checks, ColumnCount };

    explicit FrameView(QWidget *parent = nullptr);
    ~FrameView() override;

    // The recording files of this session, oldest first; shown by showSession(). A file added
    // while the session is shown comes in and is followed.
    void setSessionFiles(const QStringList &paths);
    // Reads the session's files again, as they stand now, and follows the last one.
    void showSession();
    // Shows one recording file, following it as it grows; false, with the reason in the view,
    // when it cannot be read.
    bool showFile(const QString &path);
    // Asks which file "open" shows; empty for cancel. A file dialog unless replaced.
    std::function<QString()> askFile;

    QTableView *table() const { return m_table; }
    FrameModel *model() const { return m_model; }
    // The rows of the view, with a filter set through its controls.
    void setFilter(int kind, bool failedOnly);
    // Opens the frame or line of a row in a window of its own: a frame's 16 x 16 codes with
    // "load into table", a received line's bytes, all of them however long it is.
    QDialog *openRow(int row);
    QString sourceText() const;
    void retranslate();
    // True while a file is being read.
    bool loading() const;

signals:
    // "Load into table" on a frame's codes; what names the frame.
    void loadCodes(const QVector<int> &codes, const QString &what);

private:
    void follow(const QString &path);
    void updateProgress();
    void fillKinds();

    QStringList m_sessionFiles;
    QString m_shownFile; // empty while the session is shown
    QString m_problem;
    FrameModel *m_model;
    QLabel *m_source;
    QPushButton *m_session;
    QPushButton *m_open;
    QComboBox *m_kind;
    QCheckBox *m_failedOnly;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
    QLabel *m_count;
    QTableView *m_table;
    QFileSystemWatcher *m_watcher;
    // Changes of the followed file come in bursts: read on once they settle a little.
    QTimer m_readOn;
};

#endif
