/*
 * Runs the simulated control unit's single-threaded event loop. Start loads the script or replay
 * actions, opens the record file, the pseudo-terminal link and the optional control FIFO. Each
 * Step runs the due actions from the script and control sources, sends the periodic status frame
 * and drifts the temperatures, then polls the stop pipe, the control FIFO, the link's master side
 * and the pidfd until the nearest deadline. Output goes through Write, which keeps any unwritten
 * tail in pending_ and drops new output while the panel is not reading. Every byte actually
 * written or read is timestamped into the recording, and Finish closes and removes what Start
 * made.
 */
#include "simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hex.h"
#include "recording.h"

namespace hp::sim {

namespace {

using std::chrono::milliseconds;

// More unread bytes than this (about three frames) means nobody is reading: periodic frames
// are dropped instead of piling up stale state for a panel that opens the port later.
constexpr int kMaxBacklog = 64;
// Drift is applied at most this often. RunDue passes the real elapsed seconds, so a late round
// still drifts by the whole time that passed.
constexpr auto kDriftPeriod = std::chrono::seconds(1);

// Gives the local time of day with milliseconds for log lines. tv_nsec / 1'000'000 truncates, so
// 42,999,999 ns prints as .042.
std::string WallClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, now.tv_nsec / 1'000'000);
    return text;
}

// Rounds to the nearest whole degree and always writes a sign: -3.6 gives -4, 0.4 gives +0, and
// -0.4 rounds to 0, which also gives +0.
std::string SignedTemp(double temperature) {
    const long rounded = std::lround(temperature);
    return (rounded < 0 ? "-" : "+") + std::to_string(std::labs(rounded));
}

}  // namespace

// outside_base_ is read from state_.outside, which works because state_ is declared before
// outside_base_ and so is already constructed.
Simulator::Simulator(Options options, std::ostream& log)
    : options_(std::move(options)),
      log_(log),
      link_(options_.LinkPath()),
      rng_(std::random_device{}()),
      outside_base_(state_.outside),
      drift_(options_.drift),
      rate_(options_.rate) {
    // The pipe is nonblocking so a signal handler's write never blocks. If pipe2 fails, both ends
    // stay -1: stop_fd() then returns -1 and poll ignores the negative descriptor.
    if (pipe2(stop_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
}

// Finish does nothing if it has already run. The stop pipe is not closed by Finish and lives as
// long as the object.
Simulator::~Simulator() {
    Finish();
    for (int fd : stop_pipe_) {
        if (fd >= 0) close(fd);
    }
}

bool Simulator::Start(std::string& error) {
    if (!WatchExitWith(error)) return false;
    std::vector<Action> script;
    // The script and the replay fill the same vector, which becomes the script source, so they
    // share one clock and one sequence of sleeps.
    if (!options_.script_path.empty() && !LoadScript(options_.script_path, script, error)) {
        return false;
    }
    if (!options_.replay_path.empty() && !LoadReplay(options_.replay_path, script, error)) {
        return false;
    }
    if (!options_.record_path.empty()) {
        record_.open(options_.record_path, std::ios::out | std::ios::trunc);
        if (!record_) {
            error = options_.record_path + ": cannot write";
            return false;
        }
        record_ << kRecordingHeader << std::flush;
    }
    if (!link_.Open(error)) return false;
    if (!options_.control_path.empty() && !OpenControl(error)) {
        link_.Close();
        return false;
    }

    // All clocks start at the same instant, so the first periodic frame is due at once and the
    // script's first sleep counts from here.
    start_ = Clock::now();
    next_frame_ = start_;
    last_drift_ = start_;
    script_.clock = start_;
    for (Action& action : script) script_.actions.push_back(std::move(action));
    // started_ lets Finish log "stopped" only after a successful start. finished_ is reset so that
    // the next Finish does its work again.
    running_ = true;
    started_ = true;
    finished_ = false;
    Log("link " + link_.link_path().string() + " -> " + link_.slave_path());
    return true;
}

// A pidfd refers to the process itself, not to its number, so a number handed on to a new
// process after the watched one ended can never keep the simulator running.
bool Simulator::WatchExitWith(std::string& error) {
    // Returns early when there is no --exit-with or a pidfd is already held, so a second Start
    // keeps the existing descriptor.
    if (options_.exit_with <= 0 || watched_ >= 0) return true;
    // The pidfd becomes readable when the process ends, and Step polls it as fds[3].
    watched_ = static_cast<int>(syscall(SYS_pidfd_open, options_.exit_with, 0));
    if (watched_ < 0) {
        error = "--exit-with " + std::to_string(options_.exit_with) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// lstat rather than stat, so a symlink at the path is refused as not a named pipe instead of being
// followed. Only a FIFO made here is flagged for Finish to unlink.
bool Simulator::OpenControl(std::string& error) {
    const char* path = options_.control_path.c_str();
    struct stat st {};
    if (lstat(path, &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            error = options_.control_path + " exists and is not a named pipe";
            return false;
        }
    } else if (mkfifo(path, 0600) == 0) {
        made_control_ = true;
    } else {
        error = options_.control_path + ": " + std::strerror(errno);
        return false;
    }
    // The read end opens first: a nonblocking read-only open succeeds with no writer present,
    // whereas a nonblocking write-only open of a FIFO fails while no reader has it open.
    control_fd_ = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (control_fd_ >= 0) control_writer_ = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (control_fd_ < 0 || control_writer_ < 0) {
        error = options_.control_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Before any Start, every descriptor is -1 and started_ is false, so the calls below close nothing
// and nothing is logged.
void Simulator::Finish() {
    if (finished_) return;
    finished_ = true;
    running_ = false;
    link_.Close();
    for (int* fd : {&control_fd_, &control_writer_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    // A named pipe that already existed before Start is left in place.
    if (made_control_) unlink(options_.control_path.c_str());
    made_control_ = false;
    if (watched_ >= 0) close(watched_);
    watched_ = -1;
    if (record_.is_open()) record_.close();
    if (started_) Log("stopped");
    started_ = false;
}

// Each Step waits at most one second, so the loop re-checks running_ at least that often.
void Simulator::Run() {
    while (Step(milliseconds(1000))) {
    }
    Finish();
}

// Divides one second in clock ticks by the frame rate; at the default rate_ of 2 this gives 500
// ms.
Simulator::Clock::duration Simulator::FramePeriod() const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / rate_;
}

void Simulator::Append(Source& source, Action action) {
    // A source that ran dry counts its next sleep from now, not from its last deadline.
    const auto now = Clock::now();
    // The clock is reset only when no sleep is still pending, so a line queued behind a future
    // deadline still waits for it. For example, a source whose last sleep ended 5 s ago gets clock
    // = now, and a new "sleep 200" then waits 200 ms instead of being already due.
    if (source.actions.empty() && (!source.sleeping || source.clock <= now)) {
        source.sleeping = false;
        source.clock = now;
    }
    source.actions.push_back(std::move(action));
}

// Runs queued actions until the queue is empty, the simulator stops, or a sleep's deadline lies
// after now. A sleep only moves the clock forward; the next pass of the loop returns if that
// deadline has not come.
void Simulator::RunSource(Source& source, Clock::time_point now) {
    while (running_ && !source.actions.empty()) {
        if (source.sleeping) {
            if (now < source.clock) return;
            source.sleeping = false;
        }
        // The action is taken off the queue before it runs, so a quit inside Execute ends the loop
        // with that line already consumed.
        const Action action = std::move(source.actions.front());
        source.actions.pop_front();
        if (action.kind == Action::Kind::kSleep) {
            // From the previous deadline, so a replay keeps its timing over many lines.
            source.clock += milliseconds(action.value);
            source.sleeping = true;
        } else {
            Execute(action);
        }
    }
}

void Simulator::RunDue(Clock::time_point now) {
    // Script lines run before control lines due at the same instant, and both run before the
    // frame, so a set that is due now is already in this round's frame.
    RunSource(script_, now);
    RunSource(control_, now);
    if (!running_) return;
    // While silent, the schedule still advances, so no frames pile up for a resume.
    if (now >= next_frame_) {
        if (!silent_) SendFrame(true);
        next_frame_ += FramePeriod();
        // If the loop fell a whole period behind, the schedule restarts from now instead of
        // sending catch-up frames. For example, with a period of 500 ms, next_frame_ at 1000 and
        // now at 2300: the step gives 1500, which is not after now, so the next frame is due at
        // 2800.
        if (next_frame_ <= now) next_frame_ = now + FramePeriod();
    }
    // last_drift_ moves on even while drift is off, so turning drift on never applies the time
    // spent switched off.
    if (now - last_drift_ >= kDriftPeriod) {
        const std::chrono::duration<double> elapsed = now - last_drift_;
        if (drift_) Drift(state_, elapsed.count(), outside_base_, rng_);
        last_drift_ = now;
    }
}

bool Simulator::Step(milliseconds max_wait) {
    if (!running_) return false;
    // now is read once, so the wait below is measured from the same instant RunDue used.
    auto now = Clock::now();
    RunDue(now);
    // Tries the pending tail before waiting, so POLLOUT is requested only while bytes are still
    // left.
    FlushPending();
    if (!running_) return false;

    // Wakes at the earliest of max_wait, the next frame, the next drift and the clock of each
    // non-empty source. The stale clock of an empty source is ignored.
    Clock::time_point wake = std::min({now + max_wait, next_frame_, last_drift_ + kDriftPeriod});
    for (const Source* source : {&script_, &control_}) {
        if (!source->actions.empty()) wake = std::min(wake, source->clock);
    }
    // Rounded up, so a wait of 0.3 ms becomes 1 ms instead of a zero-timeout spin; deadlines
    // already past give 0.
    const auto timeout = std::chrono::ceil<milliseconds>(std::max(wake - now, Clock::duration{}));

    // poll ignores a descriptor of -1, which covers a missing control pipe, no pidfd and a closed
    // link.
    pollfd fds[4] = {
        {stop_pipe_[0], POLLIN, 0}, {control_fd_, POLLIN, 0}, {-1, 0, 0}, {watched_, POLLIN, 0}};
    if (link_.is_open()) {
        fds[2].fd = link_.master_fd();
        fds[2].events = static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT));
    }
    if (poll(fds, 4, static_cast<int>(timeout.count())) < 0) {
        return running_;  // interrupted by a signal; the stop pipe tells whether to go on
    }
    // The stop pipe and the watched process's end are checked before any input, so a stop wins
    // over data that arrives in the same poll.
    if (fds[0].revents & POLLIN) {
        Log("stop requested");
        running_ = false;
        return false;
    }
    if (fds[3].revents & POLLIN) {
        Log("process " + std::to_string(options_.exit_with) + " ended");
        running_ = false;
        return false;
    }
    if (fds[1].revents & POLLIN) ReadControl();
    // POLLHUP and POLLERR also go to ReadPanel, whose read then reports the failure and closes the
    // link rather than leaving it to be polled again.
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ReadPanel();
    if (fds[2].revents & POLLOUT) FlushPending();
    return running_;
}

// Reads the master side until EAGAIN. Each chunk is counted, recorded and logged, then fed to
// reader_; every command it returns is applied to state_ at once.
void Simulator::ReadPanel() {
    std::uint8_t buffer[256];
    while (link_.is_open()) {
        const ssize_t got = read(link_.master_fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0) {
            // Cannot happen while the keeper holds the slave open; do not spin on it.
            Log(std::string("line error: ") + (got < 0 ? std::strerror(errno) : "end of file"));
            link_.Close();
            return;
        }
        const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(got));
        bytes_received_ += bytes.size();
        Record(false, bytes);
        Log("rx " + ToHex(bytes));
        for (const std::string& command : reader_.Feed(bytes)) {
            ApplyCommand(state_, command);
            ++commands_applied_;
            Log("command " + command + ": " + Describe());
        }
    }
}

// Drains the FIFO, then splits off complete lines; text without its newline stays in
// control_partial_ for the next read. Because control_writer_ holds a write end open, an empty
// FIFO reports EAGAIN rather than end of file, which ends the drain loop.
void Simulator::ReadControl() {
    char buffer[512];
    while (true) {
        const ssize_t got = read(control_fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        control_partial_.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t end;
    while ((end = control_partial_.find('\n')) != std::string::npos) {
        const std::string line = control_partial_.substr(0, end);
        control_partial_.erase(0, end + 1);
        std::string error;
        // Blank and comment lines give nullopt with no error and are skipped without a log line.
        if (std::optional<Action> action = ParseLine(line, error)) {
            Append(control_, std::move(*action));
        } else if (!error.empty()) {
            Log("control: \"" + line + "\": " + error);
        }
    }
    // New lines run at once instead of waiting for the next Step, unless a queued sleep holds them
    // back.
    RunSource(control_, Clock::now());
}

void Simulator::Execute(const Action& action) {
    using Kind = Action::Kind;
    using Field = Action::Field;
    switch (action.kind) {
        case Kind::kSend:
            Write(action.bytes, false);
            break;
        case Kind::kFrame:
            SendFrame(false);
            break;
        case Kind::kSet:
            switch (action.field) {
                case Field::kTemp:
                    state_.set_temp = action.value;
                    break;
                case Field::kFan:
                    state_.fan = action.value;
                    break;
                case Field::kRecirc:
                    state_.recirculation = action.value != 0;
                    break;
                case Field::kMode:
                    state_.air_mode = action.value;
                    break;
                case Field::kAuto:
                    state_.automatic = action.value != 0;
                    break;
                case Field::kInside:
                    state_.inside = action.value;
                    break;
                case Field::kOutside:
                    // Also updates outside_base_, the value passed to Drift along with the state.
                    state_.outside = outside_base_ = action.value;
                    break;
                case Field::kCompressor:
                    state_.compressor = action.value != 0;
                    break;
            }
            // Every field except the fan is followed by UpdateAutoFan on the state; a fan set
            // skips it.
            if (action.field != Field::kFan) UpdateAutoFan(state_);
            Log("set: " + Describe());
            break;
        case Kind::kSleep:
            break;
        case Kind::kSilence:
            silent_ = true;
            Log("silence");
            break;
        case Kind::kResume:
            silent_ = false;
            // The next periodic frame goes out in the next round instead of after a full period.
            next_frame_ = Clock::now();
            Log("resume");
            break;
        case Kind::kHangup:
            link_.Close();
            // Any unsent tail is discarded along with the link, so a reopened link never starts
            // with the end of an old frame.
            pending_.clear();
            Log("hangup");
            break;
        case Kind::kReturn: {
            std::string error;
            pending_.clear();
            if (link_.Open(error)) {
                Log("return: link " + link_.link_path().string() + " -> " + link_.slave_path());
            } else {
                Log("return failed: " + error);
            }
            break;
        }
        case Kind::kRate:
            rate_ = action.value;
            // The new rate takes effect one new period from now, not on the old schedule.
            next_frame_ = Clock::now() + FramePeriod();
            Log("rate " + std::to_string(rate_));
            break;
        case Kind::kDrift:
            drift_ = action.value != 0;
            last_drift_ = Clock::now();
            break;
        case Kind::kQuit:
            Log("quit");
            running_ = false;
            break;
    }
}

// periodic is true only for the timed frames, which Write may drop on backlog; script frame lines
// pass false.
void Simulator::SendFrame(bool periodic) {
    const std::vector<std::uint8_t> frame = EncodeFrame(state_);
    Write(frame, periodic);
}

void Simulator::Write(std::span<const std::uint8_t> bytes, bool periodic) {
    if (!link_.is_open()) return;
    FlushPending();
    // Frames are never interleaved: while part of an earlier write is pending, new output is
    // dropped whole rather than appended. Periodic frames are also dropped when more than
    // kMaxBacklog bytes sit unread; sent bytes ignore the backlog.
    const bool stalled = !pending_.empty() || (periodic && link_.Backlog() > kMaxBacklog);
    if (stalled) {
        // Only periodic frames count in frames_dropped_; dropped script output is only logged.
        if (periodic) ++frames_dropped_;
        if (!dropping_) Log("the panel is not reading; dropping output");
        dropping_ = true;
        return;
    }
    if (dropping_) Log("the panel reads again");
    dropping_ = false;
    ssize_t written = write(link_.master_fd(), bytes.data(), bytes.size());
    if (written < 0) written = 0;  // full (EAGAIN): the rest waits in pending_
    // Only the bytes that reached the line are recorded, so the recording keeps the time they were
    // written.
    Record(true, bytes.first(static_cast<std::size_t>(written)));
    // Keep the tail so a frame is never cut short on the line.
    pending_.assign(bytes.begin() + written, bytes.end());
}

// Writes as much of the tail as fits. An error or a zero-length write leaves the tail for the next
// POLLOUT.
void Simulator::FlushPending() {
    if (pending_.empty() || !link_.is_open()) return;
    const ssize_t written = write(link_.master_fd(), pending_.data(), pending_.size());
    if (written <= 0) return;
    Record(true, std::span(pending_).first(static_cast<std::size_t>(written)));
    pending_.erase(pending_.begin(), pending_.begin() + written);
}

void Simulator::Record(bool to_panel, std::span<const std::uint8_t> bytes) {
    if (!record_.is_open() || bytes.empty()) return;
    // Times are seconds on the steady clock since Start. Each chunk becomes one line, flushed
    // straight away.
    const std::chrono::duration<double> since = Clock::now() - start_;
    record_ << FormatChunk({since.count(), to_panel, {bytes.begin(), bytes.end()}}) << '\n'
            << std::flush;
}

void Simulator::Log(const std::string& text) {
    log_ << WallClock() << ' ' << text << std::endl;
}

// Builds the one-line state summary used by the command and set log lines, with temperatures
// rounded and signed by SignedTemp.
std::string Simulator::Describe() const {
    return "set " + std::to_string(state_.set_temp) + " fan " + std::to_string(state_.fan) +
           (state_.automatic ? " auto" : " manual") + " mode " + std::to_string(state_.air_mode) +
           " recirc " + (state_.recirculation ? "1" : "0") + " compressor " +
           (state_.compressor ? "1" : "0") + " inside " + SignedTemp(state_.inside) + " outside " +
           SignedTemp(state_.outside);
}

}  // namespace hp::sim
