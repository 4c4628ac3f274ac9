/*
 * Builds the preset menu and its two dialogs on top of a PresetStore and the session. Saving takes
 * the codes from the board and writes them under a name; applying loads a preset, compares it with
 * the board, shows the difference and sends it only once the dialog is accepted. Questions, file
 * choices and the running of dialogs go through std::function members that the constructors fill
 * with real dialogs, so the steps themselves don't depend on a visible window. Saving and applying
 * need an open port, while managing presets works without one.
 */
#include "presetmenu.h"

#include "presetops.h"
#include "session.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Rows and columns of the grid. Its 256 cells must cover ChannelMap::kChannels, because the fill
// loop places one cell per channel.
constexpr int kSide = 16;

// True only for Yes. No is the preselected button, so pressing Enter leaves things as they are. A
// free function has no tr(), so it names the MainWindow context that the classes here also
// translate in.
bool questionBox(QWidget *parent, const QString &question)
{
    return QMessageBox::question(parent, QCoreApplication::translate("MainWindow", "预设"),
               question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace

// Fills the whole grid and the summary once from preset and diff; nothing is refreshed afterwards,
// so the dialog shows the comparison as it stood when it was built.
PresetApplyDialog::PresetApplyDialog(const kr508::Preset &preset, const kr508::PresetDiff &diff,
    const kr508::ChannelMap &map, const QString &mapNotice, QWidget *parent)
    : QDialog(parent)
    , m_grid(new QTableWidget(kSide, kSide, this))
    , m_summary(new QLabel(this))
{
    setObjectName(QStringLiteral("dialog_presetApply"));
    setWindowTitle(tr("应用预设 %1").arg(preset.name));
    m_grid->setObjectName(QStringLiteral("tableWidget_presetDiff"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Changes indexed by channel, so the loop below finds each one directly: channel 18 sits at
    // index 17, and null means the channel keeps its code. The pointers point into diff.changes
    // and are used only inside this constructor.
    QVector<const kr508::PresetChange *> changeAt(kr508::ChannelMap::kChannels, nullptr);
    for (const kr508::PresetChange &c : diff.changes)
        changeAt[c.channel - 1] = &c;
    for (int ch = 1; ch <= kr508::ChannelMap::kChannels; ++ch) {
        const kr508::PresetChange *c = changeAt[ch - 1];
        auto *item = new QTableWidgetItem();
        if (c) {
            item->setText(QStringLiteral("%1 \u2192 %2").arg(c->from).arg(c->to));
            item->setToolTip(kr508::describeChange(*c, map));
            // Marks the cell as changed independently of its colour, which a refusal may replace
            // below.
            item->setData(kChangedRole, true);
            item->setBackground(QColor(255, 214, 110));
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        } else {
            item->setText(QString::number(preset.codes[std::size_t(ch - 1)]));
            item->setData(kChangedRole, false);
        }
        // Comes after the changed colour on purpose: a channel that is both changed and refused
        // ends up red, but keeps its bold text and its changed mark.
        if (diff.refused.contains(ch))
            item->setBackground(QColor(240, 128, 128));
        // Channels count from 1 and cells from 0, row by row: channel 18 gives 17 / 16 = 1 and 17
        // % 16 = 1, the second cell of the second row. The table takes ownership of the item.
        m_grid->setItem((ch - 1) / kSide, (ch - 1) % kSide, item);
    }

    // The map notice, if there is one, comes first, followed by exactly one of three results:
    // refused, equal or the size of the change.
    QStringList lines;
    if (!mapNotice.isEmpty())
        lines << tr("注意：%1").arg(mapNotice);
    // Refusal is tested first because it covers the whole preset: one refused channel is enough to
    // block all of them.
    if (!diff.refused.isEmpty()) {
        lines << tr("整个预设被拒绝，什么都不会发送：%1").arg(diff.refusal);
    } else if (diff.equal()) {
        lines << tr("板卡已保持此预设：没有通道不同");
    } else {
        lines << tr("%1 个通道不同，最大步长 %2（通道 %3）；经安全闸门 %4 帧，约 %5 ms")
                     .arg(diff.changes.size())
                     .arg(diff.largestStep)
                     .arg(diff.largestChannel)
                     .arg(diff.frames())
                     .arg(diff.plan.totalMs);
    }
    m_summary->setObjectName(QStringLiteral("label_presetSummary"));
    m_summary->setWordWrap(true);
    m_summary->setText(lines.join(QLatin1Char('\n')));

    auto *buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(tr("应用(&A)"), QDialogButtonBox::AcceptRole);
    m_apply->setObjectName(QStringLiteral("pushButton_presetApply"));
    // Applying is possible only if no channel is refused and at least one differs, the same case
    // in which the summary gives steps and frames.
    m_apply->setEnabled(diff.refused.isEmpty() && !diff.equal());
    // In a dialog an auto-default button becomes the default when it gets the focus, which would
    // let Enter apply the preset after tabbing to it.
    m_apply->setAutoDefault(false);
    m_cancel = buttons->addButton(tr("取消(&C)"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("pushButton_presetCancel"));
    m_cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_grid, 1);
    layout->addWidget(buttons);
    resize(1000, 620);
}

// Keeps its own copy of the store. The callbacks get their real dialogs here and are looked up at
// each use, so they can be replaced after construction.
PresetManageDialog::PresetManageDialog(const kr508::PresetStore &store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("dialog_presetManage"));
    setWindowTitle(tr("管理预设"));
    m_list->setObjectName(QStringLiteral("listWidget_presets"));
    // getText returns an empty string on cancel, which renameSelected takes as no rename.
    askName = [this](const QString &current) {
        return QInputDialog::getText(
            this, tr("重命名预设"), tr("新名称："), QLineEdit::Normal, current);
    };
    confirm = [this](const QString &question) { return questionBox(this, question); };
    askImportPath = [this] {
        return QFileDialog::getOpenFileName(this, tr("导入预设"), QString(), tr("预设 (*.json)"));
    };
    askExportPath = [this](const QString &name) {
        return QFileDialog::getSaveFileName(
            this, tr("导出预设"), name + QStringLiteral(".json"), tr("预设 (*.json)"));
    };
    showError = [this](const QString &text) { QMessageBox::warning(this, tr("预设"), text); };

    auto *rename = new QPushButton(tr("重命名(&R)…"), this);
    auto *remove = new QPushButton(tr("删除(&D)"), this);
    auto *exportButton = new QPushButton(tr("导出(&E)…"), this);
    auto *importButton = new QPushButton(tr("导入(&I)…"), this);
    auto *close = new QPushButton(tr("关闭"), this);
    connect(rename, &QPushButton::clicked, this, &PresetManageDialog::renameSelected);
    connect(remove, &QPushButton::clicked, this, &PresetManageDialog::deleteSelected);
    connect(exportButton, &QPushButton::clicked, this, &PresetManageDialog::exportSelected);
    connect(importButton, &QPushButton::clicked, this, &PresetManageDialog::importFile);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QVBoxLayout();
    for (QPushButton *b : { rename, remove, exportButton, importButton })
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    refresh();
}

// Rebuilds the list from the store. Clearing drops the current item and it is not restored, so a
// row must become current again before the next rename, delete or export.
void PresetManageDialog::refresh()
{
    m_list->clear();
    for (const kr508::PresetStore::Entry &e : m_store.list()) {
        auto *item = new QListWidgetItem(m_list);
        // The plain name is kept apart from the visible text, which also carries the time and
        // note; selected() reads it from here.
        item->setData(Qt::UserRole, e.name);
        // An unreadable preset stays in the list with its error as tooltip, so it can still be
        // selected for renaming or deleting.
        if (!e.ok) {
            item->setText(tr("%1（无法读取）").arg(e.name));
            item->setToolTip(e.error);
            continue;
        }
        QString text = e.name;
        if (e.preset.origin.time.isValid())
            text += QStringLiteral("  ")
                + e.preset.origin.time.toLocalTime().toString(
                    QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!e.preset.origin.note.isEmpty())
            text += QStringLiteral("  ") + e.preset.origin.note;
        item->setText(text);
        item->setToolTip(kr508::describeCodes(e.preset.codes));
    }
}

// The store's name of the current row, or empty without one; the callers treat empty as nothing to
// do.
QString PresetManageDialog::selected() const
{
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void PresetManageDialog::renameSelected()
{
    const QString from = selected();
    if (from.isEmpty())
        return;
    const QString to = askName(from);
    // An empty answer is a cancel, and an unchanged name needs no call to the store.
    if (to.isEmpty() || to == from)
        return;
    QString why;
    if (!m_store.rename(from, to, &why))
        showError(why);
    // Runs after a failure too, so the list shows what the store holds now.
    refresh();
}

void PresetManageDialog::deleteSelected()
{
    const QString name = selected();
    // The selection is tested first, so no question appears when nothing is selected.
    if (name.isEmpty() || !confirm(tr("删除预设 %1？").arg(name)))
        return;
    QString why;
    if (!m_store.remove(name, &why))
        showError(why);
    refresh();
}

void PresetManageDialog::exportSelected()
{
    const QString name = selected();
    if (name.isEmpty())
        return;
    // Loaded before a path is asked for: an unreadable preset gives its error at once, without a
    // file dialog first.
    const kr508::PresetRead read = m_store.load(name);
    if (!read.ok) {
        showError(read.error);
        return;
    }
    const QString path = askExportPath(name);
    if (path.isEmpty())
        return;
    QString why;
    if (!kr508::writePreset(path, read.preset, &why))
        showError(why);
}

void PresetManageDialog::importFile()
{
    const QString path = askImportPath();
    if (path.isEmpty())
        return;
    QString why;
    if (!m_store.importFile(path, QString(), &why))
        showError(why);
    refresh();
}

// The session is kept as a bare pointer and used without a null check, so it must be valid and
// outlive the menu's use of it.
PresetMenu::PresetMenu(QWidget *window, kr508::Session *session, ShowError showError,
    ShowCodes showCodes, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_session(session)
    , m_showError(std::move(showError))
    , m_showCodes(std::move(showCodes))
{
    // name and note are written only when the dialog is accepted. The name loses surrounding
    // blanks before save() checks it; the note is kept as typed. The widgets belong to the local
    // dialog and go with it on return.
    askSave = [this](QString *name, QString *note) {
        QDialog dialog(m_window);
        dialog.setWindowTitle(tr("保存预设"));
        auto *nameEdit = new QLineEdit(&dialog);
        auto *noteEdit = new QLineEdit(&dialog);
        auto *form = new QFormLayout(&dialog);
        form->addRow(tr("名称："), nameEdit);
        form->addRow(tr("备注："), noteEdit);
        auto *buttons
            = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *name = nameEdit->text().trimmed();
        *note = noteEdit->text();
        return true;
    };
    askPreset = [this](const QStringList &names) {
        bool ok = false;
        const QString name
            = QInputDialog::getItem(m_window, tr("应用预设"), tr("预设："), names, 0, false, &ok);
        // getItem returns the preselected entry even on cancel, so only ok tells a choice from a
        // cancel.
        return ok ? name : QString();
    };
    runApply = [](PresetApplyDialog &dialog) { return dialog.exec(); };
    runManage = [](PresetManageDialog &dialog) { dialog.exec(); };
    confirm = [this](const QString &question) { return questionBox(m_window, question); };
}

void PresetMenu::addMenu(QMenuBar *bar)
{
    QMenu *menu = bar->addMenu(tr("预设(&P)"));
    menu->setObjectName(QStringLiteral("menu_presets"));
    auto *save = menu->addAction(tr("保存预设(&S)…"));
    save->setObjectName(QStringLiteral("action_presetSave"));
    // The this-> is needed: the local action named save hides the method of the same name. The
    // result is dropped, since save() has already shown any reason for failing.
    connect(save, &QAction::triggered, this, [this] { this->save(); });
    auto *apply = menu->addAction(tr("应用预设(&A)…"));
    apply->setObjectName(QStringLiteral("action_presetApply"));
    connect(apply, &QAction::triggered, this, [this] { this->apply(); });
    auto *manage = menu->addAction(tr("管理预设(&M)…"));
    manage->setObjectName(QStringLiteral("action_presetManage"));
    connect(manage, &QAction::triggered, this, &PresetMenu::manage);
}

// The common first step of save() and apply(): both work with the codes the board holds, so
// without an open port they stop here with a message.
bool PresetMenu::boardOpen()
{
    if (m_session->isOpen())
        return true;
    m_showError(tr("串口未打开：预设保存和比较的是板卡保持的码值"));
    return false;
}

// Asks for the name, checks it, reads the board and only then touches the store; any failure or
// cancel before that leaves the stored presets unchanged.
bool PresetMenu::save()
{
    if (!boardOpen())
        return false;
    QString name;
    QString note;
    if (!askSave(&name, &note))
        return false;
    QString why;
    if (!kr508::checkPresetName(name, &why)) {
        m_showError(why);
        return false;
    }
    kr508::Preset preset;
    // A Fault converts to true when something went wrong, so the body is the failure path. The
    // codes are taken before the replace question and don't change while it is open.
    if (const kr508::Fault f = kr508::presetFromBoard(*m_session, name, note, &preset)) {
        m_showError(f.text);
        return false;
    }
    QString path;
    m_store.resolve(name, &path, &why);
    const bool exists = QFileInfo::exists(path);
    // The question is asked only for an existing file; answering No ends the save with nothing
    // written.
    if (exists && !confirm(tr("预设 %1 已存在，替换它？").arg(name)))
        return false;
    if (!m_store.save(name, preset, true, &why)) {
        m_showError(why);
        return false;
    }
    return true;
}

// Every return before runApply accepts leaves both the table and the board alone. m_showCodes may
// be empty, in which case the table step is skipped.
bool PresetMenu::apply()
{
    if (!boardOpen())
        return false;
    // Only readable presets are offered; a store holding nothing but unreadable ones counts as
    // empty here.
    QStringList names;
    for (const kr508::PresetStore::Entry &e : m_store.list()) {
        if (e.ok)
            names << e.name;
    }
    if (names.isEmpty()) {
        m_showError(tr("%1 中没有预设").arg(m_store.directory()));
        return false;
    }
    const QString name = askPreset(names);
    if (name.isEmpty())
        return false;
    // Read again by name after the choice, so the file may have gone or changed since it was
    // listed; a failed read ends here with its error.
    const kr508::PresetRead read = m_store.load(name);
    if (!read.ok) {
        m_showError(read.error);
        return false;
    }
    kr508::PresetDiff diff;
    if (const kr508::Fault f = kr508::diffWithBoard(*m_session, read.preset, &diff)) {
        m_showError(f.text);
        return false;
    }
    // The dialog gets the same diff that decides whether its apply button is enabled, so a refused
    // or equal preset can't be accepted through that button.
    PresetApplyDialog dialog(read.preset, diff, m_session->channelMap(),
        kr508::presetMapNotice(read.preset, m_session->channelMap()), m_window);
    if (runApply(dialog) != QDialog::Accepted)
        return false;
    // The table shows where the board is going; the gate takes it there.
    if (m_showCodes)
        m_showCodes(QVector<int>(read.preset.codes.begin(), read.preset.codes.end()), name);
    // Passes the whole preset and not the diff shown in the dialog. True means that applying
    // succeeded according to this call's result.
    if (const kr508::Fault f = kr508::applyPreset(*m_session, read.preset)) {
        m_showError(f.text);
        return false;
    }
    return true;
}

void PresetMenu::manage()
{
    // The dialog works on a copy of m_store, so PresetMenu's own store object is not altered by
    // it.
    PresetManageDialog dialog(m_store, m_window);
    runManage(dialog);
}
