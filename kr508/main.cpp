#include "language.h"
#include "loghandler.h"
#include "mainwindow.h"

#include <QApplication>
#include <QLocale>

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
    window.show();
    return app.exec();
}
