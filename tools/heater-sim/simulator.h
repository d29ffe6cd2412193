#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "command_reader.h"
#include "heater_state.h"
#include "options.h"
#include "pty_link.h"
#include "script.h"

namespace hp::sim {

// The simulated control unit: one pseudo-terminal, periodic status frames, the panel's
// commands, and script lines from a file and a control pipe. Single-threaded; Step() does
// one round of waiting and work, so a test can drive it without threads.
class Simulator {
public:
    using Clock = std::chrono::steady_clock;

    Simulator(Options options, std::ostream& log);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Starts watching the process to exit with, loads the script or replay, opens the record
    // file, the pseudo-terminal with its link and the control pipe. On failure nothing is
    // left behind.
    bool Start(std::string& error);

    // Does what is due, then waits at most `max_wait` for input and handles it.
    // Returns false once the simulator has stopped (quit, or RequestStop).
    bool Step(std::chrono::milliseconds max_wait);

    // Steps until stopped (quit, RequestStop, or the end of the process to exit with), then
    // cleans up.
    void Run();

    // Removes the link and the control pipe it made, closes everything. Idempotent.
    void Finish();

    // Runs one action now (a sleep does nothing here).
    void Execute(const Action& action);

    // Writing any byte to this descriptor stops the simulator; safe from a signal handler.
    int stop_fd() const { return stop_pipe_[1]; }

    bool running() const { return running_; }
    HeaterState& state() { return state_; }
    const PtyLink& link() const { return link_; }
    // Commands recognised so far, and bytes read from the panel.
    int commands_applied() const { return commands_applied_; }
    std::size_t bytes_received() const { return bytes_received_; }
    // Periodic frames dropped because the panel was not reading.
    int frames_dropped() const { return frames_dropped_; }
    // Part of an earlier write still waits for room on the line.
    bool output_pending() const { return !pending_.empty(); }

private:
    // A line source with its own sleeps: the script file or the control pipe.
    struct Source {
        std::deque<Action> actions;
        Clock::time_point clock;  // when the current line is due
        bool sleeping = false;
    };

    void Append(Source& source, Action action);
    void RunSource(Source& source, Clock::time_point now);
    void RunDue(Clock::time_point now);
    void SendFrame(bool periodic);
    void Write(std::span<const std::uint8_t> bytes, bool periodic);
    void FlushPending();
    void ReadPanel();
    void ReadControl();
    void Record(bool to_panel, std::span<const std::uint8_t> bytes);
    void Log(const std::string& text);
    bool OpenControl(std::string& error);
    bool WatchExitWith(std::string& error);
    std::string Describe() const;
    Clock::duration FramePeriod() const;

    Options options_;
    std::ostream& log_;
    PtyLink link_;
    HeaterState state_;
    CommandReader reader_;
    std::mt19937 rng_;
    double outside_base_ = 0;

    bool started_ = false;
    bool running_ = false;
    bool silent_ = false;
    bool drift_ = true;
    bool dropping_ = false;
    int rate_ = 2;
    Clock::time_point start_;
    Clock::time_point next_frame_;
    Clock::time_point last_drift_;

    std::vector<std::uint8_t> pending_;  // the unwritten tail of the last write
    Source script_;
    Source control_;
    std::string control_partial_;
    int control_fd_ = -1;
    int control_writer_ = -1;  // keeps the pipe from reporting end-of-file between writers
    bool made_control_ = false;
    std::ofstream record_;
    int stop_pipe_[2] = {-1, -1};
    int watched_ = -1;  // a pidfd of the process to exit with: readable once it has ended
    int commands_applied_ = 0;
    std::size_t bytes_received_ = 0;
    int frames_dropped_ = 0;
    bool finished_ = false;
};

}  // namespace hp::sim
