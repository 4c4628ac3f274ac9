// Takes the README's picture of the readback pane: the window on the stand-in, DACs 3 and 4
// watched at 20 ms while channel 5 follows a sine and channel 6 a ramp, the board's ADC made a
// little noisy; after a few seconds the pane is grabbed to the file named first; with "window",
// the window is shown maximised instead and the whole screen is grabbed (for a virtual screen
// with a window manager).
//   readback_screenshot OUT.png [zh|en] [window]
#include "ch347sim.h"
#include "channelguard.h"
#include "mainwindow.h"
#include "readbackpane.h"
#include "session.h"
#include "stripchart.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: readback_screenshot OUT.png [zh|en] [window]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    ch347sim_adc(0, "gain=0.99,offset=2,noise=1.5,seed=7");

    MainWindow window;
    if (argc > 2)
        window.mw_setLanguage(QString::fromLatin1(argv[2]));
    const bool whole = argc > 3 && QLatin1String(argv[3]) == QLatin1String("window");
    if (whole) {
        window.showMaximized();
    } else {
        window.resize(1366, 768);
        window.show();
    }
    window.mw_showReadback(true);
    kr508::Session *session = window.mw_boardSession();
    if (!session->open(kr508::Endpoint(), kr508::LineParams()))
        return 1;
    for (int dac : { 3, 4 }) {
        icd::RegConfig c;
        c.dacNumber = dac;
        c.channel = dac + 2;
        c.enTadc = true;
        c.testTadc = true;
        c.icon18 = 8;
        session->configureRegisters(c);
    }
    ReadbackPane *pane = window.mw_readbackPane();
    // Channel 6 may not go above 800: the ramp's top is marked.
    QFile map(work.filePath(QStringLiteral("map.json")));
    map.open(QIODevice::WriteOnly);
    map.write(R"({"channels": {"6": {"name": "bias", "max": 800}}})");
    map.close();
    window.mw_channelGuard()->loadMap(map.fileName());
    pane->setChosenDacs({ 3, 4 });
    pane->setIntervalMs(20);
    pane->chart()->setSpan(6);
    pane->start();

    int step = 0;
    QTimer codes;
    QObject::connect(&codes, &QTimer::timeout, [&] {
        kr508::Codes table {};
        table[4] = int(512 + 380 * std::sin(step * 0.08));
        table[5] = (step * 12) % 1000;
        ++step;
        session->setCodes(table);
        session->sendVoltage(3, 0xAA, 0xAA);
    });
    codes.start(40);
    QTimer::singleShot(7000, [&] {
        codes.stop();
        pane->stop();
        pane->chart()->setPaused(true);
        pane->chart()->refresh();
        QApplication::processEvents();
        const bool saved = whole ? QGuiApplication::primaryScreen()->grabWindow(0).save(out)
                                 : pane->widget()->grab().save(out);
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
