#include "mainwindow.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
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
