// The yardstick for the panel's own cost: a bare Qt Widgets window of the panel's size with
// the panel's two timers (100 ms and 1000 ms) and nothing else.
//
//   hp-baseline [X Y]    places the window's top-left corner at (X, Y)

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("heater-panel baseline"));
    window.setFixedSize(800, 420);
    if (argc == 3) window.move(std::atoi(argv[1]), std::atoi(argv[2]));

    QTimer poll;
    QTimer watchdog;
    for (QTimer* timer : {&poll, &watchdog}) {
        timer->setTimerType(Qt::PreciseTimer);  // as the panel's
        QObject::connect(timer, &QTimer::timeout, [] {});
    }
    poll.start(100);
    watchdog.start(1000);

    window.show();
    return app.exec();
}
