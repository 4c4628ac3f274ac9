#include "mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

int main(int argc, char **argv)
{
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
