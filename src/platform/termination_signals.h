#pragma once

#include <memory>

class QSocketNotifier;

namespace hp::platform {

class EventWait;

// SIGTERM, SIGINT and SIGHUP (kill, Ctrl-C in the terminal, a logout) become a close request
// that every later wait reports, so the program ends as its close box ends it: tray icon
// removed, port released, settings written. A second signal while that runs ends the process
// at once. One instance at a time.
class TerminationSignals {
public:
    explicit TerminationSignals(EventWait& events);
    // Puts the default handlers back.
    ~TerminationSignals();

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace hp::platform
