/*
 * Keeps one FIFO of pending events for the program's blocking wait. The Post calls append entries;
 * tick and window-message posts skip when a matching entry is already queued, and the Drop calls
 * remove entries for a stopped timer or closing window. Wait pumps Qt events until something is
 * queued or termination is requested, then hands out one entry, records its control and type, and
 * runs a tick's callback before returning the code.
 */
#include "platform/event_wait.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace hp::platform {

EventWait::EventWait() = default;
EventWait::~EventWait() = default;

void EventWait::Push(Entry entry) {
    queue_.push_back(std::move(entry));
}

void EventWait::PostControl(int control, int window) {
    Push({ControlEvent, control, 0, 0, window, {}});
}

void EventWait::PostTray(int icon, int type) {
    Push({TrayEvent, icon, type, 0, 0, {}});
}

void EventWait::PostClose(int window) {
    Push({CloseEvent, 0, 0, 0, window, {}});
}

void EventWait::PostTick(int key, std::function<void()> callback) {
    // Like a system timer, a tick that is still queued is not queued twice.
    for (const Entry& e : queue_) {
        // Only a still-queued tick blocks a new one; once Wait takes it, the next tick can queue.
        if (e.code == TimerMessage && e.tickKey == key) return;
    }
    Push({TimerMessage, 0, 0, key, 0, std::move(callback)});
}

void EventWait::DropTicks(int key) {
    std::erase_if(queue_,
                  [key](const Entry& e) { return e.code == TimerMessage && e.tickKey == key; });
}

void EventWait::DropWindowEvents(int window) {
    std::erase_if(queue_, [window](const Entry& e) {
        // Ticks, tray events and window messages carry window 0 and are kept.
        return e.window == window && (e.code == ControlEvent || e.code == CloseEvent);
    });
}

void EventWait::PostWindowMessage() {
    // Bursts of window traffic (a repaint touches many widgets) make one pass.
    for (const Entry& e : queue_) {
        if (e.code == WindowMessage) return;
    }
    Push({WindowMessage, 0, 0, 0, 0, {}});
}

void EventWait::WatchWindow(QObject* window) {
    window->installEventFilter(this);
}

void EventWait::Clear() {
    queue_.clear();
}

bool EventWait::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Paint:
        case QEvent::Move:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::WindowStateChange:
        case QEvent::Enter:
        case QEvent::Leave:
            PostWindowMessage();
            break;
        default:
            break;
    }
    // The filter only observes; every event still reaches its widget.
    return QObject::eventFilter(watched, event);
}

int EventWait::Wait() {
    while (queue_.empty() && !terminating_) {
        // Qt handlers such as button clicks and this filter post entries during event processing,
        // which ends the loop.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    // Termination takes precedence over anything queued, and queued entries are left in place.
    if (terminating_) {
        latestControl_ = 0;
        latestType_ = 0;
        return CloseEvent;
    }
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    latestControl_ = entry.control;
    latestType_ = entry.type;
    // The callback runs after the latest fields are set, inside this pass.
    if (entry.callback) entry.callback();
    return entry.code;
}

}  // namespace hp::platform
