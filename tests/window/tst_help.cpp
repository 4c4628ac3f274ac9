// The menu bar and the two boxes of the help menu.
#include "boxcatcher.h"
#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// The pane's text without the offscreen platform's complaint about each window it shows, which
// says nothing about the program.
QString paneText(const QPlainTextEdit *pane)
{
    // The text is split and rejoined on the same newline, so two readings of an unchanged pane
    // compare equal; an empty pane gives an empty string.
    QStringList kept;
    const QStringList lines = pane->toPlainText().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Matched by how the line ends, so whatever stands before the complaint on the line does
        // not matter.
        if (!line.endsWith(QLatin1String("This plugin does not support propagateSizeHints()")))
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

// The inherited fields mean something only when found is true; paneWhileOpen is filled separately,
// while the box is still up.
struct SeenBox : ShownBox
{
    bool found = false;
    QString paneWhileOpen;
};

// Runs open(), which is expected to show one modal message box, and reads the box and the pane
// while it is on screen; the catcher closes it with Ok.
SeenBox readAndCloseBox(QPlainTextEdit *pane, const std::function<void()> &open)
{
    // Declared before the catcher, so it outlives the callback that holds a reference to it.
    SeenBox seen;
    BoxCatcher catcher;
    // Set before open() runs: a modal box keeps control in its own event loop, so the pane can be
    // read during that time only from this callback.
    catcher.whileShown = [&seen, pane](QMessageBox &) {
        // Text still queued for the pane is delivered first; without this a line logged on opening
        // could be missed.
        QCoreApplication::processEvents();
        seen.paneWhileOpen = paneText(pane);
    };
    open();
    // No box, or more than one, leaves found false, and the caller fails on that instead of
    // comparing default fields.
    if (catcher.shown.size() == 1) {
        // Assigns the base part only, so the paneWhileOpen already stored by the callback is kept.
        static_cast<ShownBox &>(seen) = catcher.shown.front();
        seen.found = true;
    }
    return seen;
}

QString versionText()
{
    return QStringLiteral("上位机版本：V1.0\n"
                          "修改时间:25/06/20\n"
                          "ICD协议版本:V1.6\n"
                          "作者：KR508 开发组\n");
}

// Each paragraph ends with its own newline and the test joins them with nothing between. The
// comparison is exact, so the spaces before some newlines count too.
QStringList manualParagraphs()
{
    return {
        QStringLiteral("1. 打开设备:点击刷新设备列表,搜索串口/SPI设备,选择设备后，点击打开设备\n"),
        QStringLiteral("2. 配置通信:配置串口/SPI通信协议相关的参数，点击初始化SPI/串口参数配置\n"),
        QStringLiteral("3. 寄存器配置和电压配置(以下操作并非都需操作，视情况配置):\n"),
        QStringLiteral("3.1 寄存器配置：\n"),
        QStringLiteral("在寄存器配置以及回读区配置相关的属性后，点击寄存器配置按钮进行配置，"
                       "如需查看是否配置成功，配置完后等待一秒，点击寄存器回读按钮，"
                       "寄存器值将显示至文本框\n"),
        QStringLiteral("3.2 电压配置:\n"),
        QStringLiteral("3.2.1 命令选择:选择需要配置的方式 \n"),
        QStringLiteral("3.2.2 分组和子分组选择:选择需要配置的分组和子分组，"
                       "注:当命令选择异值配置时，分组只能选择单个DAC! \n"),
        QStringLiteral(
            "3.2.3 输入电压：在16X16的表格内输入所需要配置的电压对应的数字量，"
            "范围为0-1023，通道数按照从左到右，从上到下依次排布,"
            "注：当命令选择同值配置时，只需输入一个电压值，按回车后自动填充所有的数据  \n"),
        QStringLiteral("3.2.4 设置电压：点击发送电压命令按钮，将把电压相关数据发送至下位机，"
                       "此时日志输出窗口将输出相关日志信息  \n"),
    };
}

} // namespace

// One window serves all the tests, so a test that switches the language has to put Chinese back:
// the menu tests compare Chinese titles without setting a language themselves.
class HelpTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void menuBarHoldsThreeMenus();
    void helpMenuOrder();
    void userGuide_data();
    void userGuide();
    void boxes_data();
    void boxes();

private:
    QAction *helpAction(const QString &text) const;

    QTemporaryDir m_dir;
    QScopedPointer<MainWindow> m_window;
    // Owned by the window and only borrowed here; not valid once m_window is reset.
    QPlainTextEdit *m_pane = nullptr;
};

void HelpTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Done before the window is built, so that anything it opens by a relative path falls in the
    // temporary directory.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    m_window.reset(new MainWindow);
    m_window->show();
    m_pane = m_window->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_logOutput"));
    QVERIFY(m_pane);
}

void HelpTest::cleanupTestCase()
{
    m_window.reset();
}

// Finds the help menu by its position, since its title changes with the language. The entry's text
// must match exactly, mnemonic included, in the language now set; null when nothing matches.
QAction *HelpTest::helpAction(const QString &text) const
{
    const auto top = m_window->menuBar()->actions();
    if (top.size() < 3 || !top.at(2)->menu())
        return nullptr;
    const auto entries = top.at(2)->menu()->actions();
    for (QAction *action : entries) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void HelpTest::menuBarHoldsThreeMenus()
{
    const auto top = m_window->menuBar()->actions();
    // A failed check returns from the test, so the indexing below never runs past a shorter list.
    QCOMPARE(top.size(), 3);
    QCOMPARE(top.at(0)->text(), QStringLiteral("菜单(&M)"));
    // The first menu carries the window's tools (language, frame view, ...), the presets
    // follow; the help menu stays last.
    QVERIFY(top.at(0)->menu());
    QCOMPARE(top.at(1)->text(), QStringLiteral("预设(&P)"));
    QVERIFY(top.at(1)->menu());
    QCOMPARE(top.at(2)->text(), QStringLiteral("帮助(&H)"));
    QVERIFY(top.at(2)->menu());
}

void HelpTest::helpMenuOrder()
{
    const auto top = m_window->menuBar()->actions();
    QCOMPARE(top.size(), 3);
    // Collected first and compared as one list, so a missing, extra or reordered entry fails
    // alike.
    QStringList texts;
    const auto entries = top.at(2)->menu()->actions();
    for (QAction *action : entries) {
        texts << action->text();
        // Owned by the window, so they go with it.
        QCOMPARE(action->parent(), m_window.data());
    }
    // The two boxes first, as they always were; the whole guide after them.
    QCOMPARE(texts, QStringList({ "版本信息(&V)", "使用说明(&M)", "用户指南(&G)" }));
}

void HelpTest::userGuide_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("sections");
    QTest::newRow("zh") << "zh"
                        << "用户指南"
                        << QStringList { "导入与导出", "撤销", "热力图", "通道映射与斜坡",
                               "寄存器与回读", "远程控制", "日志", "快捷键" };
    QTest::newRow("en") << "en"
                        << "User guide"
                        << QStringList { "Tables in and out", "Undo", "Heat map",
                               "Channel maps and ramps", "Registers and readback", "Remote control",
                               "The log", "Keys" };
}

// The guide in the window's language, following a switch; the boxes keep their texts.
void HelpTest::userGuide()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QStringList, sections);
    // Starting from Chinese makes the "en" row a real switch. The entry is found by object name
    // before that switch and triggered after it, so the same action has to follow the language.
    QVERIFY(m_window->mw_setLanguage(QStringLiteral("zh")));
    auto *entry = m_window->findChild<QAction *>(QStringLiteral("action_userGuide"));
    QVERIFY(entry);
    QVERIFY(m_window->mw_setLanguage(language));
    entry->trigger();
    auto *guide = m_window->findChild<QDialog *>(QStringLiteral("dialog_userGuide"));
    // The guide is not modal: trigger() returns with it still open, so no catcher is needed here.
    QVERIFY(guide && guide->isVisible() && !guide->isModal());
    QCOMPARE(guide->windowTitle(), title);
    auto *browser = guide->findChild<QTextBrowser *>(QStringLiteral("textBrowser_userGuide"));
    const QString text = browser->toPlainText();
    for (const QString &section : sections)
        QVERIFY2(text.contains(section), qPrintable(section));
    // Markdown read, not shown as its source.
    QVERIFY(!text.contains(QStringLiteral("## ")));
    guide->close();
    QVERIFY(m_window->mw_setLanguage(QStringLiteral("zh")));
}

void HelpTest::boxes_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("version") << "zh"
                             << "版本信息(&V)"
                             << "版本信息" << versionText();
    QTest::newRow("user manual") << "zh"
                                 << "使用说明(&M)"
                                 << "使用说明" << manualParagraphs().join(QString());
    // The entry is the English label, which helpAction finds only after boxes() has switched the
    // language.
    QTest::newRow("version in English") << "en"
                                        << "&Version"
                                        << "Version"
                                        << "Host software version: V1.0\n"
                                           "Modified: 25/06/20\n"
                                           "ICD protocol version: V1.6\n"
                                           "Author: KR508 development team\n";
}

void HelpTest::boxes()
{
    QFETCH(QString, language);
    QFETCH(QString, entry);
    QFETCH(QString, title);
    QFETCH(QString, text);

    QVERIFY(m_window->mw_setLanguage(language));
    // Runs on every way out, including the early return of a failed check, so the next row starts
    // in Chinese.
    const auto backToChinese
        = qScopeGuard([this] { m_window->mw_setLanguage(QStringLiteral("zh")); });
    QAction *action = helpAction(entry);
    QVERIFY(action);
    // Whatever construction logged is in the pane before the box opens.
    QCoreApplication::processEvents();
    // The baseline for both comparisons at the end: opening the box must add nothing to the pane,
    // and neither must closing it.
    const QString paneBefore = paneText(m_pane);

    const SeenBox seen = readAndCloseBox(m_pane, [action] { action->trigger(); });
    QVERIFY2(seen.found, "no message box came up");
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, QMessageBox::Information);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.parent, static_cast<QWidget *>(m_window.data()));
    QVERIFY(seen.modal);

    QCoreApplication::processEvents();
    QCOMPARE(seen.paneWhileOpen, paneBefore);
    QCOMPARE(paneText(m_pane), paneBefore);
    // No modal window is left to block input for the next row.
    QVERIFY(!QApplication::activeModalWidget());
}

// Supplies main() with a QApplication, which the widgets need before any of them is built.
QTEST_MAIN(HelpTest)
#include "tst_help.moc"
