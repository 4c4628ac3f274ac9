// The window's presets menu on the stand-in, under a map with max_step 50: a preset saved from
// what the board holds; the apply dialog marks the channels that change (old → new) and says
// what the gate would take; cancel sends nothing; apply ramps with the guard's progress and its
// stop button; the folder's dialog renames, deletes, exports and imports. Run offscreen and on a
// real X display (xcb), where the dialog's buttons are clicked as a person clicks them.
#include "ch347sim.h"
#include "channelguard.h"
#include "presetmenu.h"
#include "session.h"
#include "windowfixture.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

kr508::Codes filled(int v)
{
    kr508::Codes c;
    c.fill(v);
    return c;
}

kr508::Codes board()
{
    kr508::Codes c;
    for (int ch = 1; ch <= 256; ++ch)
        c[std::size_t(ch - 1)] = ch347sim_code(0, ch);
    return c;
}

// A dialog shown and its button clicked as a person clicks it; the dialog's result.
int clickIn(QDialog &dialog, QPushButton *button)
{
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return -1;
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    return dialog.result();
}

} // namespace

class PresetsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void applyDialog();
    void manageDialog();
    void menuEntries();

private:
    // The window on the stand-in's board under the map, its state and presets in f's folder.
    bool setUp(WindowFixture &f);
    void rampTo(WindowFixture &f, const kr508::Codes &codes);
};

bool PresetsWindowTest::setUp(WindowFixture &f)
{
    kr508::Session *session = f.window().mw_boardSession();
    session->setStateDirectory(f.dirPath() + QStringLiteral("/state"));
    f.window().mw_presetMenu()->setStore(
        kr508::PresetStore(f.dirPath() + QStringLiteral("/presets")));
    QFile map(f.dir().filePath(QStringLiteral("map.json")));
    if (!map.open(QIODevice::WriteOnly))
        return false;
    map.write(R"({"defaults": {"max": 800, "max_step": 50, "step_ms": 0}})");
    map.close();
    if (!f.window().mw_channelGuard()->loadMap(map.fileName()))
        return false;
    f.window().resize(1200, 800);
    f.window().show();
    return QTest::qWaitForWindowExposed(&f.window()) && f.openUart();
}

void PresetsWindowTest::rampTo(WindowFixture &f, const kr508::Codes &codes)
{
    kr508::Session *session = f.window().mw_boardSession();
    session->setCodes(codes);
    QVERIFY(session->rampVoltage(3, 0xAA, 0xAA));
    QVERIFY(session->queue().runUntilIdle(10000));
    QCOMPARE(board(), codes);
}

void PresetsWindowTest::applyDialog()
{
    WindowFixture f;
    QVERIFY(setUp(f));
    PresetMenu *menu = f.window().mw_presetMenu();
    rampTo(f, filled(300));

    menu->askSave = [](QString *name, QString *note) {
        *name = QStringLiteral("rest");
        *note = QStringLiteral("cold");
        return true;
    };
    QVERIFY(menu->save());
    QVERIFY(QFile::exists(f.dirPath() + QStringLiteral("/presets/rest.json")));

    // Channels 1-20 to 600; the rest stay at 300.
    kr508::Codes moved = filled(300);
    for (int i = 0; i < 20; ++i)
        moved[std::size_t(i)] = 600;
    rampTo(f, moved);
    const QByteArray sent = WindowFixture::uartWritten(0);

    menu->askPreset = [](const QStringList &names) {
        return names.contains(QStringLiteral("rest")) ? QStringLiteral("rest") : QString();
    };
    int marked = 0;
    QString summary;
    QString first;
    menu->runApply = [&](PresetApplyDialog &dialog) {
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 16; ++c) {
                const QTableWidgetItem *item = dialog.grid()->item(r, c);
                const bool changed = item->data(PresetApplyDialog::kChangedRole).toBool();
                marked += changed ? 1 : 0;
                // Row by row: the first 20 channels are the changed ones.
                if (changed != (r * 16 + c < 20))
                    return -1;
            }
        }
        first = dialog.grid()->item(0, 0)->text();
        summary = dialog.summary()->text();
        // Enter does not apply: cancel is the default.
        if (!dialog.cancelButton()->isDefault())
            return -1;
        return clickIn(dialog, dialog.cancelButton());
    };
    QVERIFY(!menu->apply());
    QCOMPARE(marked, 20);
    QCOMPARE(first, QStringLiteral("600 \u2192 300"));
    // 300 codes at 50 a frame.
    QVERIFY2(summary.contains(QStringLiteral("20 个通道不同")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("6 帧")), qPrintable(summary));
    QCOMPARE(WindowFixture::uartWritten(0), sent);
    QCOMPARE(board(), moved);

    // Applied: the guard's progress shows, and its stop button ends the ramp after a frame.
    menu->runApply
        = [](PresetApplyDialog &dialog) { return clickIn(dialog, dialog.applyButton()); };
    ChannelGuard *guard = f.window().mw_channelGuard();
    QVERIFY(menu->apply());
    QVERIFY(guard->progressBar()->isVisible());
    QVERIFY(guard->stopButton()->isVisible());
    for (int i = 0; i < 100 && guard->progressBar()->value() < 2; ++i)
        QApplication::processEvents();
    QVERIFY(guard->progressBar()->value() >= 2);
    QTest::mouseClick(guard->stopButton(), Qt::LeftButton);
    QVERIFY(f.window().mw_boardSession()->queue().runUntilIdle(10000));
    QVERIFY(!guard->progressBar()->isVisible());
    const kr508::Codes stopped = board();
    QVERIFY(stopped[0] < 600 && stopped[0] > 300);
    QCOMPARE(stopped[20], 300);
    // The table shows what the board holds after the stop; the preset is one undo step away.
    QCOMPARE(f.cellCodes(), QVector<int>(stopped.begin(), stopped.end()));

    // Again, to its end.
    QVERIFY(menu->apply());
    QVERIFY(f.window().mw_boardSession()->queue().runUntilIdle(10000));
    QCOMPARE(board(), filled(300));
    f.takeBoxes();
}

void PresetsWindowTest::manageDialog()
{
    WindowFixture f;
    QVERIFY(setUp(f));
    PresetMenu *menu = f.window().mw_presetMenu();
    rampTo(f, filled(200));
    menu->askSave = [](QString *name, QString *note) {
        *name = QStringLiteral("warm");
        note->clear();
        return true;
    };
    QVERIFY(menu->save());
    // A name with a path separator is refused with its reason.
    menu->askSave = [](QString *name, QString *) {
        *name = QStringLiteral("a/b");
        return true;
    };
    QVERIFY(!menu->save());
    const QList<ShownBox> boxes = f.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().text.contains(QLatin1String("path separator")));

    const QString exported = f.dirPath() + QStringLiteral("/out.json");
    QStringList errors;
    menu->runManage = [&](PresetManageDialog &dialog) {
        dialog.showError = [&errors](const QString &text) { errors << text; };
        dialog.askName = [](const QString &) { return QStringLiteral("hot"); };
        dialog.confirm = [](const QString &) { return true; };
        dialog.askExportPath = [&](const QString &) { return exported; };
        dialog.askImportPath = [&] { return exported; };
        QCOMPARE(dialog.list()->count(), 1);
        dialog.list()->setCurrentRow(0);
        dialog.renameSelected();
        QCOMPARE(dialog.list()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("hot"));
        dialog.list()->setCurrentRow(0);
        dialog.exportSelected();
        dialog.list()->setCurrentRow(0);
        dialog.deleteSelected();
        QCOMPARE(dialog.list()->count(), 0);
        dialog.importFile();
        QCOMPARE(dialog.list()->count(), 1);
        // Imported again: the name is taken.
        dialog.importFile();
    };
    menu->manage();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QLatin1String("exists")), qPrintable(errors.first()));
    QCOMPARE(menu->store().load(QStringLiteral("hot")).preset.codes, filled(200));
}

void PresetsWindowTest::menuEntries()
{
    WindowFixture f;
    QMenu *presets = f.window().findChild<QMenu *>(QStringLiteral("menu_presets"));
    QVERIFY(presets);
    QCOMPARE(presets->title(), QStringLiteral("预设(&P)"));
    QStringList texts;
    for (const QAction *a : presets->actions())
        texts << a->text();
    QCOMPARE(texts,
        (QStringList { QStringLiteral("保存预设(&S)…"), QStringLiteral("应用预设(&A)…"),
            QStringLiteral("管理预设(&M)…") }));
    // Alt+P opens it, on a display that routes keys.
    f.window().show();
    f.window().activateWindow();
    QApplication::setActiveWindow(&f.window());
    QVERIFY(QTest::qWaitForWindowActive(&f.window()));
    QTest::keyClick(&f.window(), Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(presets->isVisible());
    presets->close();
    // Without an open UART nothing is asked: the reason is shown.
    bool asked = false;
    f.window().mw_presetMenu()->askPreset = [&asked](const QStringList &) {
        asked = true;
        return QString();
    };
    QVERIFY(!f.window().mw_presetMenu()->apply());
    QVERIFY(!asked);
    QCOMPARE(f.takeBoxes().size(), 1);
}

QTEST_MAIN(PresetsWindowTest)
#include "tst_presets.moc"
