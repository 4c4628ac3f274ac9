// The English translation: complete in its source file, loaded into the program, leaving no
// Chinese text on the English form nor in the areas the operator opens (frame view, serial
// panel, readback pane, problem list); and how the language is chosen at start.
#include "language.h"
#include "mainwindow.h"
#include "statusview.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTabBar>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <functional>

namespace {

// One message of the translation source. A plain message ends up with one string in translations,
// a message with numerus forms with one string for each form, so a checker can loop over the list
// without asking which kind it has.
struct Entry
{
    QString context;
    QString source;
    QStringList translations; // one, or one per plural form
    QString type; // "unfinished", "vanished", "obsolete" or empty
};

// Pulls the messages out of the translation source in one forward pass. *error is written only on
// failure, so the caller passes an empty string and tests it afterwards; the entries read up to
// the failure are returned all the same.
QVector<Entry> readTs(const QString &path, QString *error)
{
    QVector<Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return entries;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Entry entry;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // The name refers to text held by the reader and is good only until the next read, so each
        // branch compares it first and moves the reader after.
        const QStringRef name = xml.name();
        if (name == QLatin1String("name")) {
            // The context is named once, ahead of its messages, so it is kept outside the entry
            // and copied into each message that follows.
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // A fresh entry for each message; otherwise the forms of the message before would stay
            // in translations, which is only ever appended to.
            entry = Entry();
            entry.context = context;
        } else if (name == QLatin1String("source")) {
            entry.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            // The attributes belong to the start tag, so the type has to be read before the loop
            // below moves the reader on.
            entry.type = xml.attributes().value(QLatin1String("type")).toString();
            // Either text or numerus forms; read the forms one by one.
            QString text;
            while (!(xml.isEndElement() && xml.name() == QLatin1String("translation"))) {
                xml.readNext();
                // The reader may deliver one text in several pieces, so they are joined. Between
                // numerus forms this also collects the line breaks and indentation of the file,
                // which are dropped below because translations is then no longer empty.
                if (xml.isCharacters())
                    text += xml.text();
                else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
                    entry.translations << xml.readElementText();
            }
            // A translation without any text still adds one empty string. With an empty list the
            // loop over the forms in the completeness test would have nothing to look at and the
            // gap would pass unnoticed.
            if (entry.translations.isEmpty())
                entry.translations << text;
            // Stored at the end of the translation element, which relies on the source text coming
            // before it within the message.
            entries << entry;
        }
    }
    // atEnd() is true after a parse error as well as at the real end, so only this check tells a
    // broken file from a complete one.
    if (xml.hasError())
        *error = xml.errorString();
    return entries;
}

// The placeholders in sorted order with repeats kept, so a translation may move them but not drop,
// add or double one: "%2 of %1" and "%1: %2" both give %1, %2. Only one digit is taken, so "%10"
// counts as %1.
QStringList placeholders(const QString &text)
{
    QStringList found;
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("%(\\d|n)")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured(0);
    found.sort();
    return found;
}

// The first range runs from CJK punctuation through the common ideographs, the second holds the
// full-width forms, so a left-over "。" or "（" is found even where no ideograph remains. Signs such
// as "×" and "…" lie outside both and may stand in English text.
bool hasChinese(const QString &text)
{
    return text.contains(
        QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]")));
}

// What a person reads of a widget: its text, title, items, headers, cells, tooltips and the
// entries of its own menu.
void readTexts(QWidget *widget, const std::function<void(const QString &)> &check)
{
    check(widget->toolTip());
    // Only a window shows its title, so a title set on an embedded widget is not counted as
    // something read.
    if (widget->isWindow())
        check(widget->windowTitle());
    // For a menu these are its entries. A submenu's own entries are not followed here; they are
    // read when the caller passes that menu as a widget.
    for (QAction *action : widget->actions()) {
        check(action->text());
        check(action->toolTip());
    }
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        for (int i = 0; i < combo->count(); ++i)
            check(combo->itemText(i));
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        check(button->text());
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        check(label->text());
    } else if (auto *box = qobject_cast<QGroupBox *>(widget)) {
        check(box->title());
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        check(edit->placeholderText());
    } else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
        // All tabs are read, not just the current one, since their labels are in view together.
        for (int i = 0; i < tabs->count(); ++i) {
            check(tabs->tabText(i));
            check(tabs->tabToolTip(i));
        }
    } else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
        // The model is taken from the view itself, so a sorting or filtering model in between is
        // read as the operator sees it.
        const QAbstractItemModel *model = view->model();
        if (!model)
            return;
        for (int c = 0; c < model->columnCount(); ++c)
            check(model->headerData(c, Qt::Horizontal).toString());
        // Row headers are numbers or names; the cells as the view shows them, the first rows.
        for (int r = 0; r < qMin(model->rowCount(), 64); ++r) {
            check(model->headerData(r, Qt::Vertical).toString());
            for (int c = 0; c < model->columnCount(); ++c) {
                const QModelIndex at = model->index(r, c);
                // Asked as text for display, so whatever the model composes in its data() is
                // checked, not just stored strings.
                check(at.data(Qt::DisplayRole).toString());
                check(at.data(Qt::ToolTipRole).toString());
            }
        }
    }
}

} // namespace

// The installed language outlasts a single test, so the tests that switch to English end by
// installing Chinese again; the step name test counts on that, as it expects Chinese before it has
// installed anything. Qt Test runs the slots in the order declared and takes those ending in _data
// as tables for their namesakes.
class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void everySourceTextTranslated();
    void englishFormHasNoChineseLeft();
    void englishAreasHaveNoChineseLeft_data();
    void englishAreasHaveNoChineseLeft();
    void menuAcceleratorsAreUnique_data();
    void stepNameFollowsTheLanguage_data();
    void stepNameFollowsTheLanguage();
    void menuAcceleratorsAreUnique();
    void languageFromLocale_data();
    void languageFromLocale();
};

void TranslationsTest::everySourceTextTranslated()
{
    QString error;
    // The path comes in as a macro from the build and must expand to a string literal, as
    // QStringLiteral requires.
    const QVector<Entry> entries = readTs(QStringLiteral(KR508_TS_FILE), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The form alone has well over a hundred texts.
    QVERIFY(entries.size() > 150);

    // Faults are collected and reported together, so one run lists every message that needs work.
    QStringList faults;
    for (const Entry &e : entries) {
        const QString where = e.context + QStringLiteral(": ") + e.source.left(40);
        // Any type at all is a fault: an unfinished message has no accepted translation, a
        // vanished or obsolete one no longer has a source text in the program.
        if (!e.type.isEmpty())
            faults << where + QStringLiteral(" is ") + e.type;
        // Each plural form is checked on its own and must keep all the placeholders of the source.
        // The first fault found in a form is the one reported.
        for (const QString &t : e.translations) {
            if (t.isEmpty())
                faults << where + QStringLiteral(" has an empty translation");
            else if (placeholders(t) != placeholders(e.source))
                faults << where + QStringLiteral(" changes the placeholders");
            else if (e.source.endsWith(QLatin1Char('\n')) != t.endsWith(QLatin1Char('\n')))
                faults << where + QStringLiteral(" changes the line end");
            else if (hasChinese(t))
                faults << where + QStringLiteral(" is still Chinese");
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Every text of the form, its lists and its menus, once switched to English.
void TranslationsTest::englishFormHasNoChineseLeft()
{
    // Declared before the window, so the folder that serves as the working directory outlives it.
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QScopedPointer<MainWindow> window(new MainWindow);
    // The switch is made on a finished window, so a text that is set once at construction and not
    // renewed on a change of language shows up here.
    QVERIFY(window->mw_setLanguage(QStringLiteral("en")));

    QStringList left;
    const auto check = [&left](const QString &name, const QString &text) {
        if (hasChinese(text))
            left << name + QStringLiteral(": ") + text;
    };
    check(QStringLiteral("title"), window->windowTitle());
    const auto widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        const QString name = widget->objectName();
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                check(name, combo->itemText(i));
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            check(name, button->text());
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            check(name, label->text());
        } else if (auto *box = qobject_cast<QGroupBox *>(widget)) {
            check(name, box->title());
        }
    }
    QList<QAction *> actions = window->menuBar()->actions();
    // The menus are walked as a queue: each action taken off the front adds the entries of its
    // submenu at the back, so any depth is reached.
    while (!actions.isEmpty()) {
        QAction *action = actions.takeFirst();
        // Each language is named in its own words, so that a reader of it finds it.
        if (!action->objectName().startsWith(QLatin1String("action_language_")))
            check(QStringLiteral("menu"), action->text());
        // Outside the exemption above, so a menu is followed whatever its own name is.
        if (action->menu())
            actions << action->menu()->actions();
    }
    // Every group's subgroup list.
    auto *group = window->findChild<QComboBox *>(QStringLiteral("comboBox_icdGroup"));
    auto *sub = window->findChild<QComboBox *>(QStringLiteral("comboBox_icdSubGroup"));
    // The widget loop above saw the subgroup list for one selected group only. Selecting the
    // groups in turn brings up the other lists, and the count is read anew for each.
    for (int g = 0; g < group->count(); ++g) {
        group->setCurrentIndex(g);
        for (int i = 0; i < sub->count(); ++i)
            check(QStringLiteral("subgroup"), sub->itemText(i));
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    // The window goes before Chinese is installed again, so none is left to follow the switch
    // back.
    window.reset();
    QVERIFY(Language::install(QStringLiteral("zh")));
}

void TranslationsTest::englishAreasHaveNoChineseLeft_data()
{
    // The two orders catch different gaps: an area already open must renew its texts on the
    // switch, while one opened later must be built with the new language from the start.
    QTest::addColumn<bool>("switchFirst");
    QTest::newRow("opened, then switched") << false;
    QTest::newRow("switched, then opened") << true;
}

// The areas as the operator has them after a frame of each kind of command: the window with
// the serial panel open and the readback pane shown, the frame view of the session and the
// problem list; every text they show, once in English, in English.
void TranslationsTest::englishAreasHaveNoChineseLeft()
{
    QFETCH(bool, switchFirst);
    WindowFixture f;
    MainWindow &window = f.window();
    if (switchFirst)
        QVERIFY(window.mw_setLanguage(QStringLiteral("en")));
    window.resize(1366, 738);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(f.openUart());
    // Same value to all, different values, one group's and one DAC's.
    f.sendVoltage(0, 0, 0);
    f.sendVoltage(1, 0, 0);
    f.sendVoltage(0, 1, 1);
    f.sendVoltage(0, 2, 2);
    f.takeBoxes();
    window.mw_showReadback(true);
    window.mw_showFrameView();
    QWidget *problems = window.mw_statusView()->showProblemList();
    QVERIFY(problems);
    if (!switchFirst)
        QVERIFY(window.mw_setLanguage(QStringLiteral("en")));
    // Lets updates still queued after the switch reach the widgets before their texts are read.
    QApplication::processEvents();

    QStringList left;
    QList<QWidget *> windows { &window, problems->window() };
    if (QWidget *frames = window.findChild<QDialog *>(QStringLiteral("frameView")))
        windows << frames;
    // Picks up any further dialog that is open; the contains() test keeps those already listed
    // from being read twice.
    for (QDialog *dialog : window.findChildren<QDialog *>())
        if (dialog->isVisible() && !windows.contains(dialog))
            windows << dialog;
    // Three at least: the main window, the problem list's window and the frame view. Without this
    // check a view that failed to open would leave nothing to read and the test would pass.
    QVERIFY2(windows.size() >= 3, "the frame view is not open");
    // Each frame sent and its record line are rows of the view.
    auto *frames = window.findChild<QAbstractItemView *>(QStringLiteral("tableView_frames"));
    QVERIFY(frames && frames->isVisible());
    // Four voltages were sent above, so at least four rows are due. They may arrive through the
    // event loop, hence the wait.
    QTRY_VERIFY(frames->model()->rowCount() >= 4);
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("widget_readbackPane"))->isVisible());
    for (QWidget *top : windows) {
        QList<QWidget *> widgets { top };
        widgets << top->findChildren<QWidget *>();
        for (QWidget *widget : widgets) {
            // Visibility is judged relative to the window being read, so hidden pages and closed
            // panes are left out. The window itself is always read.
            if (!widget->isVisibleTo(top) && widget != top)
                continue;
            // The log pane holds the run's lines as they were logged, the record of the run.
            if (widget->objectName() == QLatin1String("plainTextEdit_logOutput"))
                continue;
            readTexts(widget, [&](const QString &text) {
                if (hasChinese(text))
                    left << QStringLiteral("%1 %2: %3")
                                .arg(QString::fromLatin1(widget->metaObject()->className()),
                                    widget->objectName(), text);
            });
        }
    }
    // A dialog that is a child of the main window is met among its children and again as a window
    // of its own, so the same text can be noted twice.
    left.removeDuplicates();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    QVERIFY(Language::install(QStringLiteral("zh")));
}

void TranslationsTest::menuAcceleratorsAreUnique_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << "zh";
    QTest::newRow("English") << "en";
}

// A key that two entries of one menu share only moves between them instead of choosing one.
void TranslationsTest::menuAcceleratorsAreUnique()
{
    QFETCH(QString, language);
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QScopedPointer<MainWindow> window(new MainWindow);
    QVERIFY(window->mw_setLanguage(language));

    QStringList clashes;
    // Starts at the menu bar, whose titles share Alt keys among themselves, and takes in each
    // submenu as it is found.
    QList<QWidget *> menus { window->menuBar() };
    while (!menus.isEmpty()) {
        QWidget *menu = menus.takeFirst();
        // A new map for each menu: the same key in two different menus is no clash.
        QMap<QChar, QString> taken;
        for (QAction *action : menu->actions()) {
            if (action->menu())
                menus << action->menu();
            // A doubled ampersand is a literal one and marks no key, so it is removed first; the
            // first one left then stands before the key, as in "预设(&P)", which gives P.
            const QString text = QString(action->text()).replace(QLatin1String("&&"), QString());
            const int at = text.indexOf(QLatin1Char('&'));
            if (at < 0 || at + 1 >= text.size())
                continue;
            // Keys are compared without regard to case, so "&s" and "&S" clash.
            const QChar key = text.at(at + 1).toUpper();
            if (taken.contains(key))
                clashes << taken.value(key) + QStringLiteral(" / ") + action->text();
            else
                taken.insert(key, action->text());
        }
    }
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1Char('\n'))));
    window.reset();
    QVERIFY(Language::install(QStringLiteral("zh")));
}

void TranslationsTest::stepNameFollowsTheLanguage_data()
{
    // The source is the Chinese text with its placeholders, by which the translation is looked up;
    // arguments fill %1, %2 and so on in order, and the last two columns are the finished names.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    QTest::newRow("two numbers") << "编辑第%1行第%2列" << QStringList { "3", "14" }
                                 << "编辑第3行第14列"
                                 << "Edit row 3, column 14";
    QTest::newRow("four numbers") << "粘贴%1行×%2列到第%3行第%4列"
                                  << QStringList { "2", "3", "15", "14" }
                                  << "粘贴2行×3列到第15行第14列"
                                  << "Paste 2×3 at row 15, column 14";
    // The argument itself contains %2 and %1. Both must come out unchanged, so text once inserted
    // may not be searched for placeholders again.
    QTest::newRow("a path with a percent sign kept whole")
        << "导入码值表 %1" << QStringList { "/tmp/50%2 %1.txt" } << "导入码值表 /tmp/50%2 %1.txt"
        << "Import code table /tmp/50%2 %1.txt";
}

// One name, asked for in either language, with its arguments where that language puts them.
void TranslationsTest::stepNameFollowsTheLanguage()
{
    QFETCH(QString, source);
    QFETCH(QStringList, arguments);
    QFETCH(QString, chinese);
    QFETCH(QString, english);

    // Kept in a variable so that the bytes behind constData() stay valid until the last call of
    // name() below.
    const QByteArray text = source.toUtf8();
    const MainWindow::StepName name = MainWindow::mw_stepName(text.constData(), arguments);
    QCOMPARE(name(), chinese);
    QVERIFY(Language::install(QStringLiteral("en")));
    // The same object gives the other language, so the text is composed at each call and not fixed
    // when the name is made.
    QCOMPARE(name(), english);
    QVERIFY(Language::install(QStringLiteral("zh")));
    QCOMPARE(name(), chinese);
}

void TranslationsTest::languageFromLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");

    // The rows fix the rule: Chinese of any region listed gives "zh", and other locales, the bare
    // C locale among them, fall back to "en".
    QTest::newRow("Chinese") << "zh_CN"
                             << "zh";
    QTest::newRow("Chinese, Taiwan") << "zh_TW"
                                     << "zh";
    QTest::newRow("English") << "en_US"
                             << "en";
    QTest::newRow("German reads English") << "de_DE"
                                          << "en";
    QTest::newRow("C locale") << "C"
                              << "en";
}

void TranslationsTest::languageFromLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    // The result is one of the codes that Language::install() is given elsewhere in these tests.
    QCOMPARE(Language::fromLocale(locale), language);
}

// The class with Q_OBJECT is defined in a source file rather than a header, so its moc output has
// to be included after it.
QTEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
