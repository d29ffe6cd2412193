#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

class QTimer;

namespace hp::platform {

class EventWait;

// Periodic timers of numbered windows. A tick is queued on the event wait, which
// runs the callback when it hands the tick out.
class Timers {
public:
    explicit Timers(EventWait& events);
    ~Timers();

    void Start(int window, int number, int periodMs, std::function<void()> callback);
    void Stop(int window, int number);
    bool Running(int window, int number) const;
    void StopAll();

private:
    static int Key(int window, int number) { return window * 1000 + number; }

    EventWait& events_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace hp::platform
