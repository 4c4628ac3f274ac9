// How the form fits the screen: every control reachable at any window size, the table's 16 rows
// and ten log lines, extra height to the log pane, whole texts at larger fonts and in English,
// and code columns wide enough for "1023".
#include "formtest.h"
#include "language.h"
#include "mainwindow.h"
#include "scrollingcolumn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScopedPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

namespace {

// The form's own widgets, without the parts Qt builds inside them.
QList<QWidget *> formControls(QMainWindow *window)
{
    QList<QWidget *> controls;
    const auto all = window->centralWidget()->findChildren<QWidget *>();
    for (QWidget *widget : all) {
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        if (qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget)
            || qobject_cast<QComboBox *>(widget) || qobject_cast<QLineEdit *>(widget)
            || qobject_cast<QTableWidget *>(widget) || qobject_cast<QPlainTextEdit *>(widget))
            controls << widget;
    }
    return controls;
}

// A point size as a screen of that many dots per inch shows it.
QFont desktopFont(int dpi)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(qRound(9.0 * dpi / 72.0));
    return font;
}

} // namespace

class LayoutTest : public FormTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void everythingReachable_data();
    void everythingReachable();
    void extraHeightGoesToTheLog();
    void wheelAndFocusScroll();
    void textsWhole_data();
    void textsWhole();

private:
    void build(const QSize &size);
    // The part of the central widget not covered by the column's scroll bars.
    QRect shownRect() const;
};

void LayoutTest::initTestCase()
{
    QVERIFY(enterDirectory());
}

void LayoutTest::cleanup()
{
    dropWindow();
}

void LayoutTest::build(const QSize &size)
{
    m_window.reset(new MainWindow);
    m_window->resize(size);
    m_window->show();
    m_window->layout()->activate();
    central()->layout()->activate();
}

QRect LayoutTest::shownRect() const
{
    ScrollingColumn *column = m_window->mw_scrollingColumn();
    QRect shown = central()->rect();
    if (column->verticalBar()->isVisible())
        shown.setRight(column->verticalBar()->geometry().left() - 1);
    if (column->horizontalBar()->isVisible())
        shown.setBottom(column->horizontalBar()->geometry().top() - 1);
    return shown;
}

void LayoutTest::everythingReachable_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("scrolls");

    QTest::newRow("default size") << QSize(703, 997) << false;
    QTest::newRow("1366 x 768 screen") << QSize(1366, 768) << true;
    // The same screen less a title bar and a panel.
    QTest::newRow("1366 x 768 maximised") << QSize(1366, 700) << true;
    QTest::newRow("far below the minimum") << QSize(420, 360) << true;
}

// Each control can be scrolled wholly into view; nothing is cut off for good.
void LayoutTest::everythingReachable()
{
    QFETCH(QSize, size);
    QFETCH(bool, scrolls);

    // The desktop's point size, at the screen's font DPI (QT_FONT_DPI in the runs that set it).
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    build(size);
    ScrollingColumn *column = m_window->mw_scrollingColumn();
    const bool atDesktopDpi = qRound(qApp->primaryScreen()->logicalDotsPerInch()) == 96;
    if (atDesktopDpi)
        QCOMPARE(column->verticalBar()->isVisible(), scrolls);

    QStringList faults;
    const auto controls = formControls(m_window.data());
    QVERIFY(controls.size() > 50);
    for (QWidget *control : controls) {
        column->ensureVisible(control);
        const QRect at(control->mapTo(central(), QPoint(0, 0)), control->size());
        // Wholly in view, or filling the view where it is larger.
        const QSize seen = shownRect().intersected(at).size();
        if (seen != at.size().boundedTo(shownRect().size()))
            faults << QStringLiteral("%1 at %2,%3 %4x%5 seen %6x%7")
                          .arg(control->objectName())
                          .arg(at.x())
                          .arg(at.y())
                          .arg(at.width())
                          .arg(at.height())
                          .arg(seen.width())
                          .arg(seen.height());
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(", "))));

    // The table with all 16 rows whole, once scrolled to, and at least ten lines of log.
    column->ensureVisible(table());
    for (int row = 0; row < 16; ++row) {
        table()->scrollTo(table()->model()->index(row, 0));
        const int top = table()->rowViewportPosition(row);
        QVERIFY2(top >= 0 && top + table()->rowHeight(row) <= table()->viewport()->height(),
            qPrintable(QStringLiteral("row %1").arg(row + 1)));
    }
    if (atDesktopDpi && scrolls && size.height() >= 700) {
        table()->scrollToTop();
        const int last = table()->rowViewportPosition(15) + table()->rowHeight(15);
        QVERIFY2(last <= table()->viewport()->height(), "the 16 rows need the table's scrolling");
    }
    const int lines = pane()->viewport()->height() / pane()->fontMetrics().lineSpacing();
    QVERIFY2(lines >= 10, qPrintable(QStringLiteral("%1 lines").arg(lines)));
}

void LayoutTest::extraHeightGoesToTheLog()
{
    QApplication::setFont(desktopFont(96));
    // Tall enough for the whole table: more height is the log's alone.
    build(QSize(703, 1100));
    const int tableAtDefault = table()->height();
    QCOMPARE(tableAtDefault, table()->maximumHeight());
    const int paneAtDefault = pane()->height();

    m_window->resize(703, 1500);
    m_window->layout()->activate();
    central()->layout()->activate();
    QCOMPARE(table()->height(), tableAtDefault);
    QCOMPARE(pane()->height(), paneAtDefault + 400);
    QVERIFY(!m_window->mw_scrollingColumn()->verticalBar()->isVisible());
}

// A wheel turn over the form's background scrolls it; moving the focus into a hidden area
// brings that area into view.
void LayoutTest::wheelAndFocusScroll()
{
    QApplication::setFont(desktopFont(96));
    build(QSize(1366, 420));
    ScrollingColumn *column = m_window->mw_scrollingColumn();
    QScrollBar *bar = column->verticalBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), 0);

    QWheelEvent down(QPointF(5, 5), central()->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(central(), &down);
    QVERIFY(bar->value() > 0);
    QVERIFY(down.isAccepted());

    bar->setValue(0);
    QApplication::setActiveWindow(m_window.data());
    pane()->setFocus();
    QVERIFY(pane()->hasFocus());
    const QRect at(pane()->mapTo(central(), QPoint(0, 0)), pane()->size());
    QVERIFY(shownRect().contains(at));
    QVERIFY(bar->value() > 0);
}

void LayoutTest::textsWhole_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("language");

    for (const char *language : { "zh", "en" }) {
        for (int dpi : { 96, 120, 144 }) {
            QTest::addRow("%s at %d dpi", language, dpi) << dpi << QString::fromLatin1(language);
        }
    }
}

// At the default size every label, button, check box and combo box gets at least the size its
// text needs (scrolling where the form is wider or taller than the window), and a code column
// shows "1023" whole.
void LayoutTest::textsWhole()
{
    QFETCH(int, dpi);
    QFETCH(QString, language);

    QApplication::setFont(desktopFont(dpi));
    QVERIFY(Language::install(language));
    build(QSize(703, 997));

    QStringList faults;
    const auto controls = formControls(m_window.data());
    for (QWidget *control : controls) {
        if (!qobject_cast<QLabel *>(control) && !qobject_cast<QAbstractButton *>(control)
            && !qobject_cast<QComboBox *>(control))
            continue;
        const QSize needed = control->sizeHint();
        if (control->width() < needed.width() || control->height() < needed.height())
            faults << QStringLiteral("%1 %2x%3 < %4x%5")
                          .arg(control->objectName())
                          .arg(control->width())
                          .arg(control->height())
                          .arg(needed.width())
                          .arg(needed.height());
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

    QTableWidget *codes = table();
    for (int column = 0; column < 16; ++column)
        codes->item(0, column)->setText(QStringLiteral("1023"));
    // What the cell's delegate needs to paint the text, and the grid line, as the view sizes a
    // column to its contents.
    QStyleOptionViewItem option;
    option.initFrom(codes->viewport());
    option.font = codes->font();
    option.fontMetrics = codes->fontMetrics();
    const int grid = codes->showGrid() ? 1 : 0;
    for (int column = 0; column < 16; ++column) {
        const QSize needed
            = codes->itemDelegate()->sizeHint(option, codes->model()->index(0, column));
        QVERIFY2(needed.width() + grid <= codes->columnWidth(column),
            qPrintable(QStringLiteral("column %1: %2 > %3")
                           .arg(column + 1)
                           .arg(needed.width() + grid)
                           .arg(codes->columnWidth(column))));
        QVERIFY(needed.height() + grid <= codes->rowHeight(0));
    }
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
