#ifndef KR508_CONTROLLERS_PRESETMENU_H
#define KR508_CONTROLLERS_PRESETMENU_H

#include "presets.h"

#include <QCoreApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

namespace kr508 {
class Session;
}
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QTableWidget;

// The preset to apply, as a 16 x 16 grid of what each channel holds and what it would hold
// ("600 → 300"), the changed cells marked; what the gate would take; apply or cancel, cancel
// the default so a key press never applies it.
class PresetApplyDialog : public QDialog
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    PresetApplyDialog(const kr508::Preset &preset, const kr508::PresetDiff &diff,
        const kr508::ChannelMap &map, const QString &mapNotice, QWidget *parent = nullptr);

    // A changed cell carries true under this role.
    static constexpr int kChangedRole = Qt::UserRole + 1;
    QTableWidget *grid() const { return m_grid; }
    QLabel *summary() const { return m_summary; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QTableWidget *m_grid;
    QLabel *m_summary;
    QPushButton *m_apply;
    QPushButton *m_cancel;
};

// The presets' folder: rename, delete, export, import.
class PresetManageDialog : public QDialog
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    PresetManageDialog(const kr508::PresetStore &store, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    void renameSelected();
    void deleteSelected();
    void exportSelected();
    void importFile();
    void refresh();

    // Replaceable by tests: a new name (empty: cancel), a yes/no question, the file dialogs
    // (empty: cancel), an error shown.
    std::function<QString(const QString &current)> askName;
    std::function<bool(const QString &question)> confirm;
    std::function<QString()> askImportPath;
    std::function<QString(const QString &name)> askExportPath;
    std::function<void(const QString &text)> showError;

private:
    QString selected() const;

    kr508::PresetStore m_store;
    QListWidget *m_list;
};

// The window's "预设(&P)" menu: save what the board holds (a name and a note), apply a preset
// through a dialog that shows what changes (never one click from the menu), manage the folder.
// Applying goes through the session's gate as a ramp, its progress and stop button the channel
// guard's, as for any ramp.
class PresetMenu : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    using ShowError = std::function<void(const QString &text)>;
    // The table shows the preset's codes, as one undo step named after it.
    using ShowCodes = std::function<void(const QVector<int> &codes, const QString &name)>;

    PresetMenu(QWidget *window, kr508::Session *session, ShowError showError, ShowCodes showCodes,
        QObject *parent = nullptr);

    void addMenu(QMenuBar *bar);
    void setStore(const kr508::PresetStore &store) { m_store = store; }
    const kr508::PresetStore &store() const { return m_store; }

    // Each false when it did nothing (cancelled, refused, failed; the reason shown).
    bool save();
    bool apply();
    void manage();

    // Replaceable by tests. askSave: the name and note (false: cancel). askPreset: the preset
    // to apply (empty: cancel). runApply and runManage show the dialog and return its result.
    std::function<bool(QString *name, QString *note)> askSave;
    std::function<QString(const QStringList &names)> askPreset;
    std::function<int(PresetApplyDialog &dialog)> runApply;
    std::function<void(PresetManageDialog &dialog)> runManage;
    std::function<bool(const QString &question)> confirm;

private:
    bool boardOpen();

    QWidget *m_window;
    kr508::Session *m_session;
    ShowError m_showError;
    ShowCodes m_showCodes;
    kr508::PresetStore m_store;
};

#endif
