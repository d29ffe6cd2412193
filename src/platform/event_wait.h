#pragma once

#include <QObject>

#include <deque>
#include <functional>

namespace hp::platform {

// Codes the event wait returns. Anything else is the number of a window-system
// message that produced no event of its own.
constexpr int ControlEvent = 13100;
constexpr int TrayEvent = 13102;
constexpr int CloseEvent = 16;
constexpr int TimerMessage = 0x0113;  // a timer tick, after its callback ran
constexpr int WindowMessage =
    0x000F;  // the window system's own traffic: showing, painting, activation

// The program's single blocking wait. Everything that should make the main loop
// pass lands in one FIFO; each Wait() hands out exactly one entry. A timer tick's
// callback runs inside the Wait() that takes the tick, so callbacks only ever run
// between passes, and every tick gives exactly one pass.
class EventWait : public QObject {
public:
    EventWait();
    ~EventWait() override;

    int Wait();
    // Control number (or tray icon number) carried by the latest event; 0 for others.
    int LatestControl() const { return latestControl_; }
    // Event type of the latest tray event; 0 for others.
    int LatestType() const { return latestType_; }

    void PostControl(int control, int window);
    void PostTray(int icon, int type);
    void PostClose(int window);
    // A tick of timer `key`; a tick still waiting for the same key is not doubled.
    void PostTick(int key, std::function<void()> callback);
    void DropTicks(int key);
    // Forgets what a window that is being closed still had queued.
    void DropWindowEvents(int window);
    void PostWindowMessage();

    // From now on every wait returns a CloseEvent at once, also inside the port dialog, so
    // whatever loop is running ends and the program closes.
    void RequestTermination() { terminating_ = true; }

    // Watches a top-level window for the window system's own traffic.
    void WatchWindow(QObject* window);
    void Clear();
    size_t Pending() const { return queue_.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        int code = 0;
        int control = 0;
        int type = 0;
        int tickKey = 0;
        int window = 0;
        std::function<void()> callback;
    };
    void Push(Entry entry);

    std::deque<Entry> queue_;
    int latestControl_ = 0;
    int latestType_ = 0;
    bool terminating_ = false;
};

}  // namespace hp::platform
