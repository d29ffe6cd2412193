/*
 * Runs one QTimer per window and number pair, whose timeouts only queue the callback on the event
 * wait. Stopping a pair also drops its queued ticks, so none runs after Stop.
 */
#include "platform/timers.h"

#include <QTimer>

#include "platform/event_wait.h"

namespace hp::platform {

Timers::Timers(EventWait& events) : events_(events) {}

Timers::~Timers() {
    StopAll();
}

void Timers::Start(int window, int number, int periodMs, std::function<void()> callback) {
    // Restarting a running pair replaces its timer and drops its queued ticks.
    Stop(window, number);
    // Window 2, number 7 gives key 2007.
    const int key = Key(window, number);
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(periodMs);
    QObject::connect(timer.get(), &QTimer::timeout,
                     [this, key, callback] { events_.PostTick(key, callback); });
    timer->start();
    timers_[key] = std::move(timer);
}

void Timers::Stop(int window, int number) {
    const int key = Key(window, number);
    timers_.erase(key);
    events_.DropTicks(key);
}

bool Timers::Running(int window, int number) const {
    return timers_.count(Key(window, number)) != 0;
}

void Timers::StopAll() {
    for (const auto& [key, timer] : timers_) events_.DropTicks(key);
    timers_.clear();
}

}  // namespace hp::platform
