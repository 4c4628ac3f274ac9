#include "language.h"
#include "loghandler.h"
#include "mainwindow.h"
#include "platform_process.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QSettings>
#include <QStringList>
#include <cstdio>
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

} // namespace

int main(int argc, char **argv)
{
    printOnlyWithoutDisplay(argc, argv);
    platform::keepRunningPastFileSizeLimit();
    // Before the application object: a scaled screen gets scaled widgets and sharp icons.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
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
    if (language.isEmpty())
        language = Language::fromLocale(QLocale::system().name());
    Language::install(language);
    // After the names and the options: --help and --version leave no log file behind.
    LogHandler::log_openFile();

    // Declared before the window, which saves into it when the operator closes it.
    QSettings settings;
    MainWindow window;
    window.mw_restoreSettings(settings);
    window.mw_saveSettingsOnClose(&settings);
    const QStringList ports = parser.values(portOption);
    window.mw_addSerialPorts(ports);
    window.mw_restoreSerialSwitches(parser.isSet(systemPortsOption) || !ports.isEmpty());
    window.show();
    QString viewed = parser.value(viewOption);
    if (viewed.isEmpty() && !parser.positionalArguments().isEmpty())
        viewed = parser.positionalArguments().constFirst();
    if (!viewed.isEmpty())
        window.mw_viewRecording(viewed);
    return app.exec();
}
