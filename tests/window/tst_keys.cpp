// Every shortcut and menu key of the window, pressed as the operator presses it: each does its
// one thing, once, with no ambiguous binding. Run offscreen and on a real X display (xcb, under
// Xvfb with openbox), in both languages.
#include "language.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QUndoStack>
#include <QtTest>

namespace {

QAction *actionNamed(MainWindow &window, const char *name)
{
    auto *action = window.findChild<QAction *>(QLatin1String(name));
    if (!action)
        qFatal("no action %s", name);
    return action;
}

// The top menus as the menu bar holds them.
QMenu *topMenu(MainWindow &window, int index)
{
    return window.menuBar()->actions().at(index)->menu();
}

} // namespace

class KeysTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void shortcuts_data();
    void shortcuts();
    void menuKeys_data();
    void menuKeys();

private:
    void showActive(WindowFixture &f);
};

void KeysTest::cleanup()
{
    Language::install(QString::fromLatin1(Language::kChinese));
}

void KeysTest::showActive(WindowFixture &f)
{
    f.window().resize(1200, 800);
    f.window().show();
    f.window().activateWindow();
    QApplication::setActiveWindow(&f.window());
    QVERIFY(QTest::qWaitForWindowActive(&f.window()));
}

void KeysTest::shortcuts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("key");
    struct Row
    {
        const char *name;
        const char *action;
        QKeySequence key;
    };
    const Row rows[] = {
        { "undo Ctrl+Z", "action_undo", QKeySequence(Qt::CTRL | Qt::Key_Z) },
        { "redo Ctrl+Y", "action_redo", QKeySequence(Qt::CTRL | Qt::Key_Y) },
        { "redo Ctrl+Shift+Z", "action_redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) },
        { "copy Ctrl+C", "action_copy", QKeySequence(Qt::CTRL | Qt::Key_C) },
        { "paste Ctrl+V", "action_paste", QKeySequence(Qt::CTRL | Qt::Key_V) },
        { "fill Ctrl+Return", "action_fillSelection", QKeySequence(Qt::CTRL | Qt::Key_Return) },
        { "fill Ctrl+Enter", "action_fillSelection", QKeySequence(Qt::CTRL | Qt::Key_Enter) },
    };
    for (const char *language : { "zh", "en" })
        for (const Row &row : rows)
            QTest::addRow("%s %s", language, row.name)
                << QString::fromLatin1(language) << row.action << row.key;
}

// With the table focused, as the operator works: the key runs its action once, and no other.
void KeysTest::shortcuts()
{
    QFETCH(QString, language);
    QFETCH(QString, action);
    QFETCH(QKeySequence, key);

    WindowFixture f;
    QVERIFY(f.window().mw_setLanguage(language));
    showActive(f);
    // Something to undo, and to redo.
    QVERIFY(f.window().mw_applyCodes(QVector<int>(256, 5), QStringLiteral("five")));
    QVERIFY(f.window().mw_applyCodes(QVector<int>(256, 6), QStringLiteral("six")));
    f.window().mw_tableUndoStack()->undo();
    auto *table = f.child<QTableWidget>("tableWidget_volInput");
    table->setCurrentCell(2, 2);
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    f.takeLog();

    QList<QAction *> all = f.window().findChildren<QAction *>();
    QList<QSharedPointer<QSignalSpy>> spies;
    for (QAction *each : all)
        spies << QSharedPointer<QSignalSpy>::create(each, &QAction::triggered);
    QTest::keySequence(QApplication::focusWidget(), key);
    QApplication::processEvents();

    for (int k = 0; k < all.size(); ++k) {
        const int expected = all.at(k)->objectName() == action ? 1 : 0;
        QVERIFY2(spies.at(k)->count() == expected,
            qPrintable(QStringLiteral("%1 ran %2 times")
                           .arg(all.at(k)->objectName())
                           .arg(spies.at(k)->count())));
    }
    const QStringList log = f.takeLog();
    for (const QString &line : log)
        QVERIFY2(!line.contains(QLatin1String("Ambiguous")), qPrintable(line));
    f.takeBoxes();
}

void KeysTest::menuKeys_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("menu");
    QTest::addColumn<int>("menuKey");
    QTest::addColumn<int>("entryKey");
    QTest::addColumn<QString>("effect");
    for (const char *language : { "zh", "en" }) {
        const QString lang = QString::fromLatin1(language);
        QTest::addRow("%s Alt+M H: heat map", language)
            << lang << 0 << int(Qt::Key_M) << int(Qt::Key_H) << "heat map";
        QTest::addRow("%s Alt+M L: languages", language)
            << lang << 0 << int(Qt::Key_M) << int(Qt::Key_L) << "language menu";
        QTest::addRow("%s Alt+M R: reconnect", language)
            << lang << 0 << int(Qt::Key_M) << int(Qt::Key_R) << "reconnect";
        QTest::addRow("%s Alt+H V: version", language)
            << lang << 2 << int(Qt::Key_H) << int(Qt::Key_V)
            << (lang == "zh" ? "版本信息" : "Version");
        QTest::addRow("%s Alt+H M: manual", language)
            << lang << 2 << int(Qt::Key_H) << int(Qt::Key_M)
            << (lang == "zh" ? "使用说明" : "User manual");
        QTest::addRow("%s Alt+H G: guide", language)
            << lang << 2 << int(Qt::Key_H) << int(Qt::Key_G) << "guide";
    }
}

// Alt and the menu's key opens it; the entry's key then runs the entry.
void KeysTest::menuKeys()
{
    QFETCH(QString, language);
    QFETCH(int, menu);
    QFETCH(int, menuKey);
    QFETCH(int, entryKey);
    QFETCH(QString, effect);

    WindowFixture f;
    QVERIFY(f.window().mw_setLanguage(language));
    showActive(f);
    QMenu *opened = topMenu(f.window(), menu);
    const bool heat = actionNamed(f.window(), "action_heatMap")->isChecked();
    const bool reconnect = actionNamed(f.window(), "action_reconnect")->isChecked();

    QTest::keyClick(&f.window(), Qt::Key(menuKey), Qt::AltModifier);
    QTRY_VERIFY(opened->isVisible());
    // On the screen first, as a person sees it before the next key: sent earlier, on Xvfb and a
    // loaded machine, the key of a submenu's entry now and then opened nothing.
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    QTest::keyClick(opened, Qt::Key(entryKey));
    QApplication::processEvents();

    if (effect == QLatin1String("heat map")) {
        QCOMPARE(actionNamed(f.window(), "action_heatMap")->isChecked(), !heat);
    } else if (effect == QLatin1String("reconnect")) {
        QCOMPARE(actionNamed(f.window(), "action_reconnect")->isChecked(), !reconnect);
    } else if (effect == QLatin1String("language menu")) {
        QMenu *languages = nullptr;
        for (QAction *entry : opened->actions())
            if (entry->menu() && entry->menu()->actions().size() == 2)
                languages = entry->menu();
        QVERIFY(languages);
        QTRY_VERIFY(languages->isVisible());
        QTest::keyClick(languages, Qt::Key_Escape);
        QTest::keyClick(opened, Qt::Key_Escape);
    } else if (effect == QLatin1String("guide")) {
        auto *guide = f.window().findChild<QWidget *>(QStringLiteral("dialog_userGuide"));
        QVERIFY(guide);
        QTRY_VERIFY(guide->isVisible());
        guide->close();
    } else {
        const QList<ShownBox> boxes = f.takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, effect);
    }
    QTRY_VERIFY(!opened->isVisible());
}

QTEST_MAIN(KeysTest)
#include "tst_keys.moc"
