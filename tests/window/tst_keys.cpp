// Every shortcut and menu key of the window, pressed as the operator presses it: each does its
// one thing, once, with no ambiguous binding. Run offscreen and on a real X display (xcb, under
// Xvfb with openbox), in both languages.
#include "ch347sim.h"
#include "channelguard.h"
#include "language.h"
#include "session.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

namespace {

// Searches the window's whole object tree by object name. qFatal ends the test program on a miss,
// so callers use the result without a null check.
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
    // The index is the position in the menu bar, so it holds in both languages. menuKeys_data uses
    // 0 for the menu under Alt+M and 2 for the one under Alt+H.
    return window.menuBar()->actions().at(index)->menu();
}

// The area (group box) a widget is in, or null.
QWidget *areaOf(QWidget *widget)
{
    // The walk begins at the widget itself and goes outwards, so a group box counts as its own
    // area and the innermost of nested boxes wins.
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (w->inherits("QGroupBox"))
            return w;
    return nullptr;
}

// Each action that ran a time other than expected, by name.
QStringList ranOtherwise(const QList<QAction *> &all,
    const QList<QSharedPointer<QSignalSpy>> &spies, const QString &expected)
{
    QStringList wrong;
    // The two lists are paired by index: spies.at(k) must be watching all.at(k), which holds when
    // the spies come from spyOnAll() on the same list.
    for (int k = 0; k < all.size(); ++k) {
        // One run is wanted of the expected action and none of the others, so a key that also sets
        // off a second action is reported, and so is one that runs its action twice.
        const int want = all.at(k)->objectName() == expected ? 1 : 0;
        if (spies.at(k)->count() != want)
            wrong << QStringLiteral("%1 ran %2 times")
                         .arg(all.at(k)->objectName())
                         .arg(spies.at(k)->count());
    }
    return wrong;
}

QList<QSharedPointer<QSignalSpy>> spyOnAll(const QList<QAction *> &all)
{
    // QSignalSpy is a QObject and cannot be copied, so the list holds shared pointers. The spies
    // are deleted when the last copy of the list goes.
    QList<QSharedPointer<QSignalSpy>> spies;
    for (QAction *each : all)
        spies << QSharedPointer<QSignalSpy>::create(each, &QAction::triggered);
    return spies;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Each test makes its own WindowFixture on the stack, so no window outlives its row.
// The language is set through the window but put back in cleanup().
class KeysTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void shortcuts_data();
    void shortcuts();
    void menuKeys_data();
    void menuKeys();
    void tableKeys_data();
    void tableKeys();
    void tabOrder();
    void commands_data();
    void commands();
    void sendStoresTheOpenEditor();
    void escapeStopsARamp();

private:
    void showActive(WindowFixture &f);
};

void KeysTest::cleanup()
{
    // Qt Test calls this after every row, also when a QVERIFY has left the test early, so a row
    // run in English cannot pass its language on to the next one.
    Language::install(QString::fromLatin1(Language::kChinese));
}

// Window shortcuts fire only in the active window, and hasFocus() is true only there, so the tests
// call this before they set a focus or press a key.
void KeysTest::showActive(WindowFixture &f)
{
    f.window().resize(1200, 800);
    f.window().show();
    // activateWindow() is a request to the window system and may take effect later; the wait at
    // the end lets the test go on once the window is active.
    f.window().activateWindow();
    QApplication::setActiveWindow(&f.window());
    QVERIFY(QTest::qWaitForWindowActive(&f.window()));
}

// Seven keys in two languages make 14 rows, with names such as "zh undo Ctrl+Z". The values
// streamed into a row must follow the order of the addColumn calls.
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
    // Redo and fill have two rows each because either key must work. Qt::Key_Return is the main
    // key and Qt::Key_Enter the keypad's, which Qt treats as different keys.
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
    // Two steps are applied and one is taken back, which leaves "five" to undo and "six" to redo.
    // Without this the undo and redo rows would have nothing to act on.
    QVERIFY(f.window().mw_applyCodes(QVector<int>(256, 6), QStringLiteral("six")));
    f.window().mw_tableUndoStack()->undo();
    auto *table = f.child<QTableWidget>("tableWidget_volInput");
    table->setCurrentCell(2, 2);
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    // Drops the messages of the set-up, so that the log taken after the key press speaks for that
    // press.
    f.takeLog();

    QList<QAction *> all = f.window().findChildren<QAction *>();
    // The spies start only now, after the set-up, so nothing triggered while the window was being
    // prepared is counted.
    const QList<QSharedPointer<QSignalSpy>> spies = spyOnAll(all);
    QTest::keySequence(QApplication::focusWidget(), key);
    QApplication::processEvents();

    const QStringList wrong = ranOtherwise(all, spies, action);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
    const QStringList log = f.takeLog();
    // When two enabled actions share a key, Qt triggers neither and logs a warning with the word
    // "Ambiguous". Looking for it names the cause, where the spies would only show that nothing
    // ran.
    for (const QString &line : log)
        QVERIFY2(!line.contains(QLatin1String("Ambiguous")), qPrintable(line));
    // A command may have put up a box. Its content is no concern of this test, so the boxes are
    // taken and not compared.
    f.takeBoxes();
}

// The effect column chooses the branch in menuKeys(). Words such as "heat map" or "guide" name a
// branch; any other text is the expected title of a message box, which is why the version and
// manual rows differ by language.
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
        // Only O, the key that opens the submenu, is in the row. The final R is pressed in the
        // test itself, because it must wait until the submenu is on the screen.
        QTest::addRow("%s Alt+M O R: read registers", language)
            << lang << 0 << int(Qt::Key_M) << int(Qt::Key_O) << "read registers";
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
    // Both entries are check marks, so the test compares with the state before the key press
    // instead of assuming a start value.
    const bool heat = actionNamed(f.window(), "action_heatMap")->isChecked();
    const bool reconnect = actionNamed(f.window(), "action_reconnect")->isChecked();

    // Alt and the letter go to the window, which hands them to the menu bar; the entry's key goes
    // to the opened menu, since a popup takes the keyboard while it is open.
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
        // The language menu is recognised as the submenu with exactly two entries. A third
        // language, or another submenu of two entries, would call for a different way to find it.
        for (QAction *entry : opened->actions())
            if (entry->menu() && entry->menu()->actions().size() == 2)
                languages = entry->menu();
        QVERIFY(languages);
        QTRY_VERIFY(languages->isVisible());
        // Escape closes one menu level at a time, so the submenu is closed first and then its
        // parent. The check at the end needs the parent hidden.
        QTest::keyClick(languages, Qt::Key_Escape);
        QTest::keyClick(opened, Qt::Key_Escape);
    } else if (effect == QLatin1String("read registers")) {
        QMenu *commands = f.window().findChild<QMenu *>(QStringLiteral("menu_commands"));
        QVERIFY(commands);
        QTRY_VERIFY(commands->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(commands));
        QTest::keyClick(commands, Qt::Key_R);
        QApplication::processEvents();
        // Without a device the handler says so; the box is the handler's own.
        QCOMPARE(f.takeBoxes().size(), 1);
    } else if (effect == QLatin1String("guide")) {
        auto *guide = f.window().findChild<QWidget *>(QStringLiteral("dialog_userGuide"));
        QVERIFY(guide);
        QTRY_VERIFY(guide->isVisible());
        guide->close();
    } else {
        // The remaining rows expect exactly one box, and its title must match the effect text in
        // the row's language.
        const QList<ShownBox> boxes = f.takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, effect);
    }
    // Holds for every branch: running an entry closes the top menu, and the language branch has
    // closed it by hand.
    QTRY_VERIFY(!opened->isVisible());
}

// A QPoint carries the row in x and the column in y. Row names count from 1 and the values from 0,
// so "Tab at (16,16)" starts at QPoint(15, 15).
void KeysTest::tableKeys_data()
{
    QTest::addColumn<QPoint>("start"); // row, column, 0-based
    QTest::addColumn<QString>("typed"); // opens the cell's editor first when not empty
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("after"); // (-1, -1): the focus left the table
    QTest::addColumn<int>("code"); // the start cell's code afterwards
    QTest::addColumn<int>("boxes");

    const QPoint left(-1, -1);
    const int none = Qt::NoModifier;
    QTest::newRow("Tab at (16,16) leaves")
        << QPoint(15, 15) << "" << int(Qt::Key_Tab) << none << left << 0 << 0;
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab, so the row
    // sends it in that form.
    QTest::newRow("Shift+Tab at (1,1) leaves")
        << QPoint(0, 0) << "" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << left << 0 << 0;
    QTest::newRow("Ctrl+Tab leaves")
        << QPoint(5, 5) << "" << int(Qt::Key_Tab) << int(Qt::ControlModifier) << left << 0 << 0;
    QTest::newRow("Tab in an editor stores, leaves")
        << QPoint(15, 15) << "7" << int(Qt::Key_Tab) << none << left << 7 << 0;
    QTest::newRow("Enter moves down")
        << QPoint(3, 4) << "" << int(Qt::Key_Return) << none << QPoint(4, 4) << 0 << 0;
    QTest::newRow("keypad Enter moves down") << QPoint(3, 4) << "" << int(Qt::Key_Enter)
                                             << int(Qt::KeypadModifier) << QPoint(4, 4) << 0 << 0;
    QTest::newRow("Shift+Enter moves up") << QPoint(3, 4) << "" << int(Qt::Key_Return)
                                          << int(Qt::ShiftModifier) << QPoint(2, 4) << 0 << 0;
    QTest::newRow("Enter on row 16 stays")
        << QPoint(15, 2) << "" << int(Qt::Key_Return) << none << QPoint(15, 2) << 0 << 0;
    QTest::newRow("Enter in an editor stores, moves down")
        << QPoint(3, 4) << "9" << int(Qt::Key_Return) << none << QPoint(4, 4) << 9 << 0;
    // The typed 9 is dropped: the cell keeps its 0 and the focus returns from the editor to the
    // table on the same cell.
    QTest::newRow("Escape in an editor keeps the code")
        << QPoint(3, 4) << "9" << int(Qt::Key_Escape) << none << QPoint(3, 4) << 0 << 0;
    // "x" is no code, so one box is expected, the cell keeps 0 and the current cell does not move
    // down as it does after a valid 9.
    QTest::newRow("Enter on a refused code stays on it")
        << QPoint(3, 4) << "x" << int(Qt::Key_Return) << none << QPoint(3, 4) << 0 << 1;
    QTest::newRow("arrow right") << QPoint(3, 4) << "" << int(Qt::Key_Right) << none << QPoint(3, 5)
                                 << 0 << 0;
}

// As in a spreadsheet: Enter and the arrows move inside the table, Tab goes on to the next
// control, and a code being typed is stored on the way.
void KeysTest::tableKeys()
{
    QFETCH(QPoint, start);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QPoint, after);
    QFETCH(int, code);
    QFETCH(int, boxes);

    WindowFixture f;
    showActive(f);
    f.combo("comboBox_icdCmd")->setCurrentIndex(2); // different values: one cell at a time
    auto *table = f.child<QTableWidget>("tableWidget_volInput");
    table->setCurrentCell(start.x(), start.y());
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    if (!typed.isEmpty()) {
        // The key press on the table opens the editor, which then takes the focus. The two checks
        // below make sure that the focus went to a child of the table and not to some other
        // control.
        QTest::keyClicks(table, typed);
        QTRY_VERIFY(QApplication::focusWidget() != table);
        QVERIFY(table->isAncestorOf(QApplication::focusWidget()));
    }

    // Sent to whatever has the focus: the table itself, or the open editor in the rows that type
    // something first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QApplication::processEvents();
    if (boxes)
        showActive(f); // back in the window, as the window manager does once the box is gone

    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    if (after == QPoint(-1, -1)) {
        // An editor inside the table still counts as the table, so leaving means that neither the
        // table nor a child of it has the focus.
        QVERIFY2(focus != table && !table->isAncestorOf(focus), qPrintable(focus->objectName()));
    } else {
        QCOMPARE(focus, table);
        QCOMPARE(QPoint(table->currentRow(), table->currentColumn()), after);
    }
    // The codes are one flat list, row by row with 16 to a row: the cell (3, 4) is entry 3 * 16 +
    // 4 = 52. The start cell is read, not the one the key moved to.
    QCOMPARE(f.window().mw_tableCodes().at(start.x() * 16 + start.y()), code);
    QCOMPARE(f.takeBoxes().size(), boxes);
}

// Tab from the first control visits every area whole, in the form's order, then the status
// bar, each in reading order, the table once, and comes round again. A grid beside another is
// read grid after grid: up and to the right is reading on, up and back to the left is not.
void KeysTest::tabOrder()
{
    WindowFixture f;
    f.window().resize(800, 900); // one column: the form's order is also the screen's
    showActive(f);
    // The position in this list is the order the areas must be visited in; the loop further down
    // compares these indexes.
    const QList<QWidget *> areas = { f.child<QWidget>("groupBox_3"), f.child<QWidget>("groupBox_2"),
        f.child<QWidget>("groupBox_5"), f.child<QWidget>("groupBox_4"),
        f.child<QWidget>("groupBox"), f.window().statusBar() };
    auto *first = f.child<QWidget>("comboBox_spiDevList");
    first->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(first->hasFocus());

    QList<QWidget *> visited { first };
    // The limit ends the test if Tab never returns to the first control. Coming back at the 100th
    // press already means 100 controls visited, which the check after the loop refuses, so at most
    // 99 fit.
    for (int press = 0; press < 100; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (now == first)
            break;
        QVERIFY(now);
        // Catches a circle that leaves out the first control, which would otherwise run on to the
        // limit.
        QVERIFY2(!visited.contains(now), qPrintable(now->objectName() + " twice"));
        visited << now;
    }
    QVERIFY2(visited.size() < 100, "Tab did not come round");

    // The index of the area reached so far. It may only grow, so going back into an earlier area
    // fails.
    int area = 0;
    QWidget *before = nullptr;
    for (QWidget *now : visited) {
        // The status bar has no group box around it, so it is tested for first and stands as its
        // own area.
        QWidget *in
            = f.window().statusBar()->isAncestorOf(now) ? f.window().statusBar() : areaOf(now);
        QVERIFY2(in, qPrintable(now->objectName() + " outside every area"));
        // A group box that is not in the list gives -1, which is below any area reached and
        // therefore fails the next check too.
        const int index = areas.indexOf(in);
        QVERIFY2(index >= area, qPrintable(now->objectName() + " after a later area"));
        // Positions are compared only between neighbours within one area. The first control of a
        // new area has no predecessor there and may lie anywhere.
        if (index == area && before) {
            // Both rectangles are mapped to the area, since the controls may have different
            // parents and their own coordinates would not compare.
            const QRect a(before->mapTo(in, QPoint()), before->size());
            const QRect b(now->mapTo(in, QPoint()), now->size());
            // Two controls share a row when the vertical centre of the second lies within the
            // height of the first, so controls of slightly different height or offset still count
            // as one row.
            const bool sameRow = b.center().y() > a.top() && b.center().y() < a.bottom();
            // With the first control at left 200, top 100 and the next ending at 79, a next left
            // of 50 is a step back, while 300 is the start of the grid to the right and is
            // allowed.
            const bool back
                = sameRow ? b.left() <= a.left() : b.bottom() < a.top() && b.left() <= a.left();
            QVERIFY2(!back, qPrintable(before->objectName() + " before " + now->objectName()));
        }
        area = index;
        before = now;
    }
    // The last control before the round closes must be in the last area, the status bar.
    QCOMPARE(area, areas.size() - 1);
    QVERIFY(visited.contains(f.child<QWidget>("tableWidget_volInput")));
    QVERIFY(visited.contains(f.child<QWidget>("pushButton_icdSendVolCMD")));
}

// Eight commands in two languages make 16 rows. Each ties a button to the menu action that stands
// for it and to the key that action must show.
void KeysTest::commands_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("key");
    struct Row
    {
        const char *button;
        const char *action;
        QKeySequence key;
    };
    // Ctrl+O and Ctrl+W open and close the UART, and the same keys with Shift do so for the SPI.
    // Ctrl+R reads the registers and Ctrl+Shift+R writes them.
    const Row rows[] = {
        { "pushButton_icdSendVolCMD", "action_sendVoltage",
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return) },
        { "pushButton_uartOpenDev", "action_openUart", QKeySequence(Qt::CTRL | Qt::Key_O) },
        { "pushButton_uartCloseDev", "action_closeUart", QKeySequence(Qt::CTRL | Qt::Key_W) },
        { "pushButton_spiOpenDev", "action_openSpi",
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O) },
        { "pushButton_spiCloseDev", "action_closeSpi",
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W) },
        { "pushButton_spiInit", "action_initSpi", QKeySequence(Qt::CTRL | Qt::Key_I) },
        { "pushButton_icdRegConfig", "action_writeRegisters",
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R) },
        { "pushButton_icdRegRead", "action_readRegisters", QKeySequence(Qt::CTRL | Qt::Key_R) },
    };
    for (const char *language : { "zh", "en" })
        for (const Row &row : rows)
            QTest::addRow("%s %s", language, row.action)
                << QString::fromLatin1(language) << row.button << row.action << row.key;
}

// From the table, each command's key clicks its button once, as its menu entry shows, and
// nothing else; while the button is off, the key does nothing.
void KeysTest::commands()
{
    QFETCH(QString, language);
    QFETCH(QString, button);
    QFETCH(QString, action);
    QFETCH(QKeySequence, key);

    WindowFixture f;
    QVERIFY(f.window().mw_setLanguage(language));
    showActive(f);
    QAction *entry = actionNamed(f.window(), qPrintable(action));
    QVERIFY(
        f.window().findChild<QMenu *>(QStringLiteral("menu_commands"))->actions().contains(entry));
    QCOMPARE(entry->shortcut(), key);
    auto *pushed = f.child<QPushButton>(qPrintable(button));
    auto *table = f.child<QTableWidget>("tableWidget_volInput");
    table->setCurrentCell(2, 2);
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    f.takeLog();

    // This spy covers both presses. The first, with the button off, must leave it at 0, so the 1
    // after the second press belongs to that press alone.
    QSignalSpy clicked(pushed, &QPushButton::clicked);
    // Only the button is switched; the menu entry must follow it by itself, here off and further
    // down on again.
    pushed->setEnabled(false);
    QVERIFY(!entry->isEnabled());
    QTest::keySequence(QApplication::focusWidget(), key);
    QApplication::processEvents();
    QCOMPARE(clicked.count(), 0);

    // Set by hand, so every command can be tried without first bringing the board into the state
    // that would enable it.
    pushed->setEnabled(true);
    QVERIFY(entry->isEnabled());
    const QList<QAction *> all = f.window().findChildren<QAction *>();
    // Made after the press with the button off, so the counts cover the second press only.
    const QList<QSharedPointer<QSignalSpy>> spies = spyOnAll(all);
    QTest::keySequence(QApplication::focusWidget(), key);
    QApplication::processEvents();
    QCOMPARE(clicked.count(), 1);
    const QStringList wrong = ranOtherwise(all, spies, action);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
    for (const QString &line : f.takeLog())
        QVERIFY2(!line.contains(QLatin1String("Ambiguous")), qPrintable(line));
    f.takeBoxes();
}

// A code still being typed is the table's before the send's handler reads it.
void KeysTest::sendStoresTheOpenEditor()
{
    WindowFixture f;
    showActive(f);
    f.combo("comboBox_icdCmd")->setCurrentIndex(2);
    auto *table = f.child<QTableWidget>("tableWidget_volInput");
    auto *send = f.child<QPushButton>("pushButton_icdSendVolCMD");
    // No device is open in this test, so the button is enabled directly; the key would do nothing
    // while it is off.
    send->setEnabled(true);
    table->setCurrentCell(0, 3);
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    QTest::keyClick(table, Qt::Key_4); // opens the editor with the digit
    QTRY_VERIFY(QApplication::focusWidget() != table);
    // The 4 opened the editor and this 2 goes into it, so the open text is "42" and is not
    // confirmed with Enter or Tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
    // -1 is no code, so if the click never comes the comparison with 42 fails instead of passing
    // on a leftover value.
    int seen = -1;
    // The code is read during the click, not after it, so a store that came too late for the click
    // would show. Entry 3 is the cell (0, 3) of the flat list.
    connect(send, &QPushButton::clicked, this, [&] { seen = f.window().mw_tableCodes().at(3); });
    QTest::keySequence(
        QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
    QApplication::processEvents();
    QCOMPARE(seen, 42);
    f.takeBoxes();
}

// Send by key ramps under a map of small steps; Escape stops it after its first frame.
void KeysTest::escapeStopsARamp()
{
    // Declared before the fixture and so destroyed after it: the window and its session are gone
    // before the directory with the state and the map is removed.
    QTemporaryDir dir;
    WindowFixture f;
    kr508::Session *session = f.window().mw_boardSession();
    session->setStateDirectory(dir.filePath("state"));
    QFile map(dir.filePath("map.json"));
    QVERIFY(map.open(QIODevice::WriteOnly));
    // A minute a step: the second frame cannot come while the test runs.
    map.write(R"({"defaults": {"max_step": 100, "step_ms": 60000}})");
    // Closing writes the buffered text to disk; loadMap() opens the file by name and would
    // otherwise find it incomplete.
    map.close();
    QVERIFY(f.window().mw_channelGuard()->loadMap(map.fileName()));
    showActive(f);
    QVERIFY(f.openUart());
    f.combo("comboBox_icdCmd")->setCurrentIndex(1); // same value
    // With at most 100 a step, 300 needs the frames 100, 200 and 300, so there is still a ramp to
    // stop after the first one.
    f.cell(0, 0)->setText("300");
    QAction *stop = actionNamed(f.window(), "action_stopRamp");
    QVERIFY(!stop->isEnabled());

    auto *table = f.child<QTableWidget>("tableWidget_volInput");
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    QTest::keySequence(table, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
    QApplication::processEvents();
    // The first frame goes out at once and the ramp then waits for its next step. That is the
    // state in which the stop action must be enabled.
    QVERIFY(session->rampActive());
    QVERIFY(stop->isEnabled());
    QCOMPARE(ch347sim_code(0, 1), 100);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QApplication::processEvents();
    QVERIFY(!session->rampActive());
    QVERIFY(!stop->isEnabled());
    // One frame in all and a code still at 100 show that Escape neither sends the rest of the ramp
    // nor takes the output back.
    QCOMPARE(ch347sim_frames(0, 1), 1);
    QCOMPARE(ch347sim_code(0, 1), 100);
    f.takeBoxes();
}

// Supplies main() with the application object and runs the slots of the class. The .moc include
// after it is needed because a Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(KeysTest)
#include "tst_keys.moc"
