#ifndef KR508_CONTROLLERS_TABLETOOLS_H
#define KR508_CONTROLLERS_TABLETOOLS_H

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class APP_Icd;
class CodeDelegate;
class QAction;
class QMenu;
class QSettings;
class QTableWidget;
class QUndoStack;
class QWidget;

// The voltage table as a tool, on a table widget and the command service's code table: undo
// and redo of every change, import and export of codes files, copy and paste of rectangles,
// filling a selection, and the heat map. Every bulk change goes through applyCodes, so it is
// checked, stored and logged the same way. The texts are the window's.
class TableTools : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    using StepName = std::function<QString()>;
    using ShowError = std::function<void(const QString &text)>;

    // table shows icd's code table; showError puts up the window's failure box. Both widgets
    // and the service outlive the tools.
    TableTools(QTableWidget *table, APP_Icd *icd, ShowError showError, QObject *parent = nullptr);
    ~TableTools() override;

    // Where the heat map and the last folder of import and export are remembered; null: not.
    void setSettings(QSettings *settings);
    // The undo, import/export, copy/paste/fill and heat-map entries, in this order.
    void addMenuEntries(QMenu *menu);

    // The 256 codes of the service's table, index row * 16 + column.
    QVector<int> codes() const;
    // The one way in for a whole new table: 256 codes of 0..1023, each changed cell shown in
    // plain decimal and stored without running the cell handler, one undo step named what, one
    // log line. False, with *error set and nothing changed, for anything else.
    bool applyCodes(const QVector<int> &codes, const StepName &what, QString *error = nullptr);
    // A step's name in the language of the moment it is shown, from a text marked with
    // QT_TR_NOOP (a literal: it is kept, not copied) and its arguments.
    static StepName stepName(const char *source, const QStringList &arguments);
    // The undo bookkeeping of an operator's edit once the outermost cell handler returned.
    void recordCellEdit(const QVector<int> &before, int row, int column);

    bool importCodes(const QString &path);
    bool exportCodes(const QString &path);
    void copySelection();
    bool pasteClipboard();
    bool fillSelection(const QString &text);
    void setHeatMap(bool on);
    bool heatMap() const;
    // The heat map's key, shown while the heat map is on; the tools own it until it is put in a
    // layout (null before addLegend).
    QWidget *addLegend(QWidget *parent);
    QWidget *legend() const { return m_legend; }

    // Asked before any whole new table is taken: may change the codes (the same-value mode fills
    // every cell) or refuse them with *why. byOperator: an import, paste or fill. Null: every
    // table of 0..1023 is taken.
    std::function<bool(
        QVector<int> *codes, const QVector<int> &before, bool byOperator, QString *why)>
        vetCodes;

    // The file dialogs of import (save false) and export; empty for cancel. Replaceable.
    std::function<QString(bool save)> askCodesPath;
    // Told of every change made, undone or redone and every export, in the words of its log line.
    std::function<void(const QString &line)> succeeded;
    // The folder the next import or export dialog opens in.
    QString lastFolder() const { return m_lastFolder; }

    // Stores and closes the cell editor still open, as leaving the cell would.
    void commitEdit();

    QUndoStack *undoStack() const { return m_undo; }
    // The undo and redo entries in the current language, with the steps' names.
    void retranslate();

protected:
    // Keys as in a spreadsheet: Enter moves down (Shift+Enter up), Tab and Ctrl+Tab leave.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report(const QString &line);
    void showUndoTexts();
    void pushStep(const StepName &what, const QVector<int> &before, const QVector<int> &after,
        bool alreadyMade);
    int showCodes(const QVector<int> &codes);
    void focusCell(int row, int column);
    void rememberFolder(const QString &path);
    QString askPath(bool save);

    QTableWidget *m_table;
    APP_Icd *m_icd;
    ShowError m_showError;
    QSettings *m_settings = nullptr;
    QUndoStack *m_undo;
    CodeDelegate *m_delegate;
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    QAction *m_heatMapAction = nullptr;
    QString m_lastFolder;
    QWidget *m_legend = nullptr;
    bool m_byOperator = false; // an import, paste or fill is running
};

#endif
