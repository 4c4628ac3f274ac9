// The window on the screens it is used on: at 1366 × 738 all 16 table rows, ten log lines and
// every control in view without scrolling, in two columns; at 1920 × 1080 room for the readback
// chart below the table as well; at 125 % and 150 % fonts on 1920 × 1080 every control reachable
// and no text cut; a resize across the switch point keeps every control reachable; a switch of
// language lays the window out again; opening the readback pane moves no area, shows its chart
// whole and keeps the 16 rows, and nothing moves as the operator goes on with keys. Run offscreen
// and on Xvfb with xcb and openbox.
#include "arealayout.h"
#include "formtest.h"
#include "language.h"
#include "mainwindow.h"
#include "readbackpane.h"
#include "scrollingcolumn.h"
#include "stripchart.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>

namespace {

// The form's own controls (named, not Qt's parts), and the log tools beside them.
QList<QWidget *> controls(QMainWindow *window)
{
    QList<QWidget *> found;
    for (QWidget *widget : window->centralWidget()->findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !widget->isVisibleTo(window))
            continue;
        if (qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget)
            || qobject_cast<QComboBox *>(widget) || qobject_cast<QLineEdit *>(widget)
            || qobject_cast<QTableWidget *>(widget) || qobject_cast<QPlainTextEdit *>(widget))
            found << widget;
    }
    return found;
}

// The form's five areas where they are in the window, in the order they are read: top to
// bottom, left to right.
QList<QPair<QString, QRect>> areasAt(QMainWindow *window)
{
    QList<QPair<QString, QRect>> at;
    for (const char *name :
        { "groupBox_3", "groupBox_2", "groupBox_5", "groupBox_4", "groupBox" }) {
        auto *area = window->findChild<QWidget *>(QLatin1String(name));
        at.append({ QLatin1String(name),
            QRect(area->mapTo(window->centralWidget(), QPoint(0, 0)), area->size()) });
    }
    std::sort(
        at.begin(), at.end(), [](const QPair<QString, QRect> &a, const QPair<QString, QRect> &b) {
            return qMakePair(a.second.top(), a.second.left())
                < qMakePair(b.second.top(), b.second.left());
        });
    return at;
}

QString describe(const QList<QPair<QString, QRect>> &areas)
{
    QStringList parts;
    for (const auto &area : areas)
        parts << QStringLiteral("%1 %2,%3 %4x%5")
                     .arg(area.first)
                     .arg(area.second.x())
                     .arg(area.second.y())
                     .arg(area.second.width())
                     .arg(area.second.height());
    return parts.join(QStringLiteral("; "));
}

} // namespace

class ScreensTest : public FormTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void targets_data();
    void targets();
    void readbackOpensInPlace_data();
    void readbackOpensInPlace();
    void resizeAcrossTheSwitch();
    void languageSwitchLaysOutAgain();

private:
    void build(const QSize &client, const QString &language);
    void rowsInView();
    QStringList unseen() const;
    QStringList cut() const;
};

void ScreensTest::initTestCase()
{
    QVERIFY(enterDirectory());
}

void ScreensTest::cleanup()
{
    dropWindow();
}

void ScreensTest::build(const QSize &client, const QString &language)
{
    QVERIFY(Language::install(language));
    m_window.reset(new MainWindow);
    if (client.isEmpty()) {
        // As the operator has it: maximised by the window manager on the screen there is.
        m_window->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
        QTRY_VERIFY(m_window->isMaximized());
        // A real display: the window manager's configure events for the maximised size come
        // after the state, and nothing tells when the last has been delivered.
        QTest::qWait(200);
    } else {
        m_window->resize(client);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
        m_window->resize(client);
        QTRY_COMPARE(m_window->size(), client);
    }
    QApplication::processEvents();
    m_window->layout()->activate();
    central()->layout()->activate();
}

// The controls not wholly in view as the window stands (its column not scrolled).
QStringList ScreensTest::unseen() const
{
    QStringList faults;
    for (QWidget *control : controls(m_window.data())) {
        const QRect at(control->mapTo(central(), QPoint(0, 0)), control->size());
        if (!central()->rect().contains(at)
            || control->visibleRegion().boundingRect().size() != control->size())
            faults << QStringLiteral("%1 at %2,%3 %4x%5")
                          .arg(control->objectName())
                          .arg(at.x())
                          .arg(at.y())
                          .arg(at.width())
                          .arg(at.height());
    }
    return faults;
}

// The controls narrower than their text needs.
QStringList ScreensTest::cut() const
{
    QStringList faults;
    for (QWidget *control : controls(m_window.data())) {
        if (!qobject_cast<QLabel *>(control) && !qobject_cast<QAbstractButton *>(control)
            && !qobject_cast<QComboBox *>(control))
            continue;
        if (control->width() < control->sizeHint().width())
            faults << QStringLiteral("%1 is %2 px wide and needs %3")
                          .arg(control->objectName())
                          .arg(control->width())
                          .arg(control->sizeHint().width());
    }
    return faults;
}

void ScreensTest::targets_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("readback"); // the height a readback chart is given below the table
    // 1366 × 738 is the window maximised on a 768-line screen, title bar included; the client
    // part is a title bar less.
    // On a real display (xcb) the window is also maximised on the screen the run has: a
    // 1366 × 768 one in window.screens.xcb.1366.
    const bool scaled = qRound(qApp->primaryScreen()->logicalDotsPerInch()) > 100;
    const QSize screen = qApp->primaryScreen()->availableGeometry().size();
    const bool real = QGuiApplication::platformName() == QLatin1String("xcb");
    for (const char *language : { "zh", "en" }) {
        if (!scaled && (screen.width() >= 1366 || !real))
            QTest::addRow("%s 1366 x 738", language)
                << QString::fromLatin1(language) << QSize(1366, 710) << 0;
        if (screen.width() >= 1920 || !real)
            QTest::addRow("%s 1920 x 1080", language)
                << QString::fromLatin1(language) << QSize(1920, 1040) << (scaled ? 0 : 320);
        if (real)
            QTest::addRow("%s maximised on %dx%d", language, screen.width(), screen.height())
                << QString::fromLatin1(language) << QSize()
                << (!scaled && screen.height() >= 1000 ? 320 : 0);
    }
}

void ScreensTest::targets()
{
    QFETCH(QString, language);
    QFETCH(QSize, client);
    QFETCH(int, readback);

    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    build(client, language);
    // The readback pane, shown from the menu into the place kept for it.
    QWidget *chart = nullptr;
    if (readback > 0) {
        m_window->mw_showReadback(true);
        central()->layout()->activate();
        QApplication::processEvents();
        chart = m_window->mw_readbackArea();
    }
    AreaLayout *areas = m_window->mw_areaLayout();
    QVERIFY2(areas->isWide(),
        qPrintable(QStringLiteral("two columns need %1 px").arg(areas->wideFrom())));
    ScrollingColumn *column = m_window->mw_scrollingColumn();
    QVERIFY(!column->verticalBar()->isVisible());
    QVERIFY(!column->horizontalBar()->isVisible());

    const QStringList hidden = unseen();
    QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral(", "))));
    const QStringList narrow = cut();
    QVERIFY2(narrow.isEmpty(), qPrintable(narrow.join(QStringLiteral("; "))));

    // All 16 rows without the table's own scrolling, and ten lines of log.
    table()->scrollToTop();
    const int last = table()->rowViewportPosition(15) + table()->rowHeight(15);
    QVERIFY2(last <= table()->viewport()->height(),
        qPrintable(QStringLiteral("the rows need %1 px, the table shows %2")
                       .arg(last)
                       .arg(table()->viewport()->height())));
    const int lines = pane()->viewport()->height() / pane()->fontMetrics().lineSpacing();
    QVERIFY2(lines >= 10, qPrintable(QStringLiteral("%1 lines").arg(lines)));
    if (chart) {
        QVERIFY(chart->isVisible());
        QVERIFY(chart->height() >= readback);
        const QRect under(chart->mapTo(central(), QPoint(0, 0)), chart->size());
        const QRect tableAt(table()->mapTo(central(), QPoint(0, 0)), table()->size());
        QVERIFY(under.top() > tableAt.bottom());
    }
}

// The table's 16 rows without its own scrolling.
void ScreensTest::rowsInView()
{
    table()->scrollToTop();
    const int last = table()->rowViewportPosition(15) + table()->rowHeight(15);
    QVERIFY2(last <= table()->viewport()->height(),
        qPrintable(QStringLiteral("the rows need %1 px, the table shows %2")
                       .arg(last)
                       .arg(table()->viewport()->height())));
}

void ScreensTest::readbackOpensInPlace_data()
{
    targets_data();
}

// Opened from its menu entry, the pane takes no area's place: each keeps its geometry and the
// order they are read in, the chart is wholly in view, the table keeps its 16 rows; keys that
// move the focus through the window and typing move nothing either, nor does closing it.
void ScreensTest::readbackOpensInPlace()
{
    QFETCH(QString, language);
    QFETCH(QSize, client);

    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    build(client, language);
    const auto before = areasAt(m_window.data());
    ScrollingColumn *column = m_window->mw_scrollingColumn();
    const auto settled = [&](const QString &after) {
        // A change of the areas' sizes is laid out in the next turns of the event loop.
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            central()->layout()->activate();
        }
        const auto now = areasAt(m_window.data());
        QVERIFY2(now == before,
            qPrintable(
                QStringLiteral("%1:\n%2\nwas\n%3").arg(after, describe(now), describe(before))));
        QVERIFY2(!column->verticalBar()->isVisible() && !column->horizontalBar()->isVisible(),
            qPrintable(after));
    };

    auto *entry = m_window->findChild<QAction *>(QStringLiteral("action_readback"));
    QVERIFY(entry);
    entry->trigger();
    settled(QStringLiteral("opened"));
    QVERIFY(m_window->mw_readbackPane());
    kr508::StripChart *chart = m_window->mw_readbackPane()->chart();
    QVERIFY(chart->isVisible());
    const QRect at(chart->mapTo(central(), QPoint(0, 0)), chart->size());
    QVERIFY2(central()->rect().contains(at)
            && chart->visibleRegion().boundingRect().size() == chart->size(),
        qPrintable(QStringLiteral("the chart at %1,%2 %3x%4")
                       .arg(at.x())
                       .arg(at.y())
                       .arg(at.width())
                       .arg(at.height())));
    QVERIFY(chart->height() >= 100);
    rowsInView();

    // Round the window by Tab, typing into what takes text on the way.
    table()->setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 60; ++press) {
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        if (now != table() && (qobject_cast<QLineEdit *>(now) || now->inherits("QAbstractSpinBox")))
            QTest::keyClicks(now, QStringLiteral("12"));
        QTest::keyClick(now, Qt::Key_Tab);
        settled(QStringLiteral("Tab %1 from %2").arg(press).arg(now->objectName()));
    }

    // Beside the log, its tab shows the log again, and the pane's brings it back.
    if (auto *tabs = m_window->findChild<QTabBar *>(QStringLiteral("tabBar_logArea"));
        tabs && tabs->isVisible()) {
        tabs->setCurrentIndex(0);
        settled(QStringLiteral("the log's tab"));
        QVERIFY(pane()->isVisible());
        QVERIFY(!chart->isVisible());
        tabs->setCurrentIndex(1);
        settled(QStringLiteral("the pane's tab"));
        QVERIFY(chart->isVisible());
    }
    entry->trigger();
    settled(QStringLiteral("closed"));
    QVERIFY(!chart->isVisible());
    QVERIFY(pane()->isVisible());
    rowsInView();
}

// Narrowed past the switch point the areas go back to one column, which scrolls; every control
// can still be brought into view; widened again, two columns.
void ScreensTest::resizeAcrossTheSwitch()
{
    if (qApp->primaryScreen()->availableGeometry().width() < 1920
        && QGuiApplication::platformName() == QLatin1String("xcb"))
        QSKIP("needs a screen 1920 wide");
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    build(QSize(1920, 1040), QStringLiteral("zh"));
    AreaLayout *areas = m_window->mw_areaLayout();
    QVERIFY(areas->isWide());
    for (const QSize &size : { QSize(900, 700), QSize(areas->wideFrom() - 1, 700),
             QSize(areas->wideFrom() + 40, 760), QSize(600, 400) }) {
        m_window->resize(size);
        QTRY_COMPARE(m_window->size(), size);
        QApplication::processEvents();
        central()->layout()->activate();
        QCOMPARE(areas->isWide(), central()->width() >= areas->wideFrom());
        ScrollingColumn *column = m_window->mw_scrollingColumn();
        QStringList faults;
        for (QWidget *control : controls(m_window.data())) {
            column->ensureVisible(control);
            const QRect at(control->mapTo(central(), QPoint(0, 0)), control->size());
            QRect shown = central()->rect();
            if (column->verticalBar()->isVisible())
                shown.setRight(column->verticalBar()->geometry().left() - 1);
            if (column->horizontalBar()->isVisible())
                shown.setBottom(column->horizontalBar()->geometry().top() - 1);
            if (shown.intersected(at).size() != at.size().boundedTo(shown.size()))
                faults << control->objectName();
        }
        QVERIFY2(faults.isEmpty(),
            qPrintable(QStringLiteral("%1x%2: %3")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(faults.join(QStringLiteral(", ")))));
    }
}

// Texts of the other language get the room they need at once: no combo box keeps the width of
// the language before.
void ScreensTest::languageSwitchLaysOutAgain()
{
    if (qApp->primaryScreen()->availableGeometry().width() < 1920
        && QGuiApplication::platformName() == QLatin1String("xcb"))
        QSKIP("needs a screen 1920 wide");
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    build(QSize(1920, 1040), QStringLiteral("zh"));
    for (const char *language : { "en", "zh", "en" }) {
        QVERIFY(m_window->mw_setLanguage(QString::fromLatin1(language)));
        QApplication::processEvents();
        central()->layout()->activate();
        QApplication::processEvents();
        const QStringList narrow = cut();
        QVERIFY2(narrow.isEmpty(),
            qPrintable(QStringLiteral("%1: %2").arg(language, narrow.join(QStringLiteral("; ")))));
        QVERIFY(unseen().isEmpty());
    }
}

QTEST_MAIN(ScreensTest)
#include "tst_screens.moc"
