#include "language.h"
#include "loghandler.h"
#include "mainwindow.h"

#include <QApplication>
#include <QLocale>
#include <QStringList>

int main(int argc, char **argv)
{
    // Before the application object: a scaled screen gets scaled widgets and sharp icons.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // --lang zh|en wins over the system's language.
    QString language = Language::fromArguments(QApplication::arguments());
    if (language.isEmpty())
        language = Language::fromLocale(QLocale::system().name());
    Language::install(language);
    LogHandler::log_openFile();
    MainWindow window;
    // --serial-ports lists the system's serial ports; each --serial-port PATH adds one more.
    const QStringList args = app.arguments();
    QStringList ports;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--serial-port"))
            ports << args.at(++i);
    }
    window.mw_addSerialPorts(ports);
    window.mw_restoreSerialSwitches(
        args.contains(QStringLiteral("--serial-ports")) || !ports.isEmpty());
    window.show();
    return app.exec();
}
