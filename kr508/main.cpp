#include "mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>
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
    QApplication app(argc, argv);
    // Also name the settings file: ~/.config/KR508/KR508.conf.
    QApplication::setOrganizationName(QStringLiteral("KR508"));
    QApplication::setApplicationName(QStringLiteral("KR508"));
    QApplication::setApplicationVersion(QStringLiteral(KR508_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Operator window for the KR508 DAC board."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    // Declared before the window, which saves into it when the operator closes it.
    QSettings settings;
    MainWindow window;
    window.mw_restoreSettings(settings);
    window.mw_saveSettingsOnClose(&settings);
    window.show();
    return app.exec();
}
