#include "language.h"
#include "loghandler.h"
#include "mainwindow.h"
#include "platform_process.h"
#include "remotecontrol.h"
#include "settingsfile.h"
#include "windowgeometry.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QSettings>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// --help and --version only print, so they need no display: without one they run on the
// offscreen platform instead of failing to start.
void printOnlyWithoutDisplay(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return;
    for (int i = 1; i < argc; ++i) {
        for (const char *option : { "-h", "--help", "--help-all", "-?", "-v", "--version" }) {
            if (std::strcmp(argv[i], option) == 0) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
                return;
            }
        }
    }
}

// Until the application object stands: Qt's own complaints about the display, kept so that a
// missing or unreachable display ends the program with one line instead of Qt's abort.
QStringList g_early;
bool g_quietStart = true;

void earlyMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY");
        std::fprintf(stderr,
            "KR508: no display could be opened (DISPLAY=\"%s\", platform \"%s\"); KR508 is a "
            "desktop program: start it from a desktop session or under xvfb-run\n",
            display.constData(), qgetenv("QT_QPA_PLATFORM").constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_quietStart)
        g_early << message;
}

// Linux without any display named: nothing to try.
bool noDisplayNamed()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    printOnlyWithoutDisplay(argc, argv);
    if (noDisplayNamed()) {
        std::fprintf(stderr,
            "KR508: no display (DISPLAY and WAYLAND_DISPLAY are not set); KR508 is a desktop "
            "program: start it from a desktop session or under xvfb-run\n");
        return 1;
    }
    platform::keepRunningPastFileSizeLimit();
    // Before the application object: a scaled screen gets scaled widgets and sharp icons, at
    // its own factor (125 % stays 1.25, not rounded to 1 or 150 % to 2).
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    const QtMessageHandler before = qInstallMessageHandler(earlyMessage);
    QApplication app(argc, argv);
    g_quietStart = false;
    qInstallMessageHandler(before);
    for (const QString &message : qAsConst(g_early))
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    g_early.clear();
    // Also name the settings file: ~/.config/KR508/KR508.conf.
    QApplication::setOrganizationName(QStringLiteral("KR508"));
    QApplication::setApplicationName(QStringLiteral("KR508"));
    QApplication::setApplicationVersion(QStringLiteral(KR508_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Operator window for the KR508 DAC board."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption langOption(QStringLiteral("lang"),
        QStringLiteral("Language of the window: zh or en (default: the system's)."),
        QStringLiteral("zh|en"));
    const QCommandLineOption systemPortsOption(QStringLiteral("serial-ports"),
        QStringLiteral("List the system's serial ports after the CH347 bridges."));
    const QCommandLineOption portOption(QStringLiteral("serial-port"),
        QStringLiteral("Also list this serial port (a pseudo-terminal such as kr508-board's); "
                       "may be given more than once."),
        QStringLiteral("path"));
    const QCommandLineOption viewOption(QStringLiteral("view"),
        QStringLiteral("Open this recording file in the frame view at start (also given as "
                       "the one argument, as the desktop opens a recording file)."),
        QStringLiteral("file"));
    parser.addOption(langOption);
    parser.addOption(viewOption);
    parser.addOption(systemPortsOption);
    parser.addOption(portOption);
    parser.process(app);

    QString language = parser.value(langOption);
    if (parser.isSet(langOption) && language != QLatin1String(Language::kChinese)
        && language != QLatin1String(Language::kEnglish)) {
        std::fprintf(stderr, "KR508: --lang takes zh or en, not \"%s\"\n",
            language.toLocal8Bit().constData());
        return 2;
    }
    // Declared before the window, which saves into it when the operator closes it.
    QSettings settings;
    // Read once through before anything else reads it: a file that cannot be decoded is left
    // alone (the window's restore says so in the log).
    const bool decodable = settingsDecodable(settings);
    // The option, else the language the operator last chose, else the system's.
    const QString remembered
        = decodable ? settings.value(QStringLiteral("view/language")).toString() : QString();
    if (language.isEmpty()
        && (remembered == QLatin1String(Language::kChinese)
            || remembered == QLatin1String(Language::kEnglish)))
        language = remembered;
    if (language.isEmpty())
        language = Language::fromLocale(QLocale::system().name());
    Language::install(language);
    // After the names and the options: --help and --version leave no log file behind.
    LogHandler::log_openFile();
    MainWindow window;
    // One store for every area of the window: the form, the switches, the view.
    window.mw_useSettings(&settings);
    if (!decodable || !settings.contains(QStringLiteral("window/geometry")))
        WindowGeometry::fitFirstStart(&window);
    window.mw_restoreSettings(settings);
    window.mw_saveSettingsOnClose(&settings);
    const QStringList ports = parser.values(portOption);
    window.mw_addSerialPorts(ports);
    window.mw_restoreSerialSwitches(parser.isSet(systemPortsOption) || !ports.isEmpty());
    window.mw_remoteControl()->restoreSwitch();
    window.show();
    QString viewed = parser.value(viewOption);
    if (viewed.isEmpty() && !parser.positionalArguments().isEmpty())
        viewed = parser.positionalArguments().constFirst();
    if (!viewed.isEmpty())
        window.mw_viewRecording(viewed);
    return app.exec();
}
