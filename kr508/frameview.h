#ifndef FRAMEVIEW_H
#define FRAMEVIEW_H

#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
struct DecodedRecord;

// Lists recorded frames as the record decoder reads them: time, direction, type, selectors,
// counter and checks, one row a record; lines that are not records are marked and say why.
// It shows either this session's recording files or one file the operator opens.
class FrameView : public QDialog
{
    Q_OBJECT

public:
    enum Column { Time, Direction, Type, Selectors, Counter, Checks, ColumnCount };

    explicit FrameView(QWidget *parent = nullptr);

    // The recording files of this session, oldest first; shown by showSession().
    void setSessionFiles(const QStringList &paths);
    // Reads the session's files again, as they stand now.
    void showSession();
    // Shows one recording file; false, with the reason in the view, when it cannot be read.
    bool showFile(const QString &path);
    // Asks which file "open" shows; empty for cancel. A file dialog unless replaced.
    std::function<QString()> askFile;

    QTableWidget *table() const { return m_table; }
    QString sourceText() const;
    void retranslate();

private:
    void clearRows();
    void addRecords(const QByteArray &text, const QString &fileName);
    void addRow(const DecodedRecord &record);

    QStringList m_sessionFiles;
    QString m_shownFile; // empty while the session is shown
    QString m_problem;
    QLabel *m_source;
    QPushButton *m_session;
    QPushButton *m_open;
    QTableWidget *m_table;
};

#endif
