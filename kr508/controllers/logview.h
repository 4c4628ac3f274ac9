#ifndef KR508_CONTROLLERS_LOGVIEW_H
#define KR508_CONTROLLERS_LOGVIEW_H

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSyntaxHighlighter;
class QVBoxLayout;
class QWidget;

// Around the log pane, which stays the form's editable pane (an operator may note things in
// it): its menu, saving what was logged or what the pane holds, a filter by level and a search,
// and failure lines marked. The texts of the lines are never changed.
class LogView : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    enum class Level {
        All,
        Warnings, // warnings and errors
        Failures // warnings, errors and the lines that say something failed
    };
    using ShowError = std::function<void(const QString &text)>;

    LogView(QPlainTextEdit *pane, ShowError showError, QObject *parent = nullptr);

    // The filter and search row above the pane, added to the pane's layout.
    void addToolRow(QVBoxLayout *layout);
    // The pane's context menu, owned by the caller.
    QMenu *createMenu();
    // The lines as they were logged (the run's log file) to path; false with a failure box.
    bool saveLog(const QString &path);
    // The pane's text as it stands, with the operator's notes; false with a failure box.
    bool savePaneText(const QString &path);
    // Asks where a save writes (logged: the logged lines, else the pane's text); empty for
    // cancel. The file dialog of dialogPath unless replaced.
    std::function<QString(bool logged)> askPath;
    QString dialogPath(bool logged);

    void setLevel(Level level);
    Level level() const { return m_level; }
    // Whether the routine lines (a readback poll's reads) go into the pane; off at the start.
    void setShowsRoutine(bool on);
    bool showsRoutine() const { return m_showsRoutine; }
    // Selects the next line holding text after the cursor (wrapping round); false when none.
    bool find(const QString &text, bool backwards = false);
    // A log line that tells of a failure: a warning or error, or a line that says failed.
    static bool isFailureLine(const QString &line);
    // Lines the filter shows now.
    int shownLines() const;
    void retranslate();

private:
    bool shows(const QString &line) const;
    void applyFilter(int fromBlock);
    bool writeFile(const QString &path, const QByteArray &bytes);

    QPlainTextEdit *m_pane;
    ShowError m_showError;
    Level m_level = Level::All;
    QSyntaxHighlighter *m_marks;
    QWidget *m_row = nullptr;
    QComboBox *m_levelBox = nullptr;
    QCheckBox *m_routineBox = nullptr;
    bool m_showsRoutine = false;
    QLineEdit *m_search = nullptr;
};

#endif
