/*
 * Turns SIGTERM, SIGINT and SIGHUP into a termination request by a self-pipe: the handler writes
 * one byte to a nonblocking pipe, and a socket notifier on its read end runs in the event loop,
 * drains the pipe and calls RequestTermination. The destructor restores the default handlers
 * before closing the pipe.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include "platform/event_wait.h"

namespace hp::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only touch these: it tells the event loop through the pipe.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;

void OnSignal(int signal) {
    if (g_received) {
        // The orderly close is under way and somebody insists.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    g_received = 1;
    // Saved and restored because the write may change errno under the code the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void SetHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(EventWait& events) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then the defaults stay
    g_received = 0;
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [&events] {
        char drain[16];
        while (::read(g_pipe[0], drain, sizeof drain) > 0) {
        }
        events.RequestTermination();
    });
    SetHandler(OnSignal);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    SetHandler(SIG_DFL);
    notifier_.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace hp::platform
