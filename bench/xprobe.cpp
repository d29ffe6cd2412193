// xprobe: the benchmarks' eyes and hands on an X server (xcb, Damage, XTEST).
//
//   xprobe wait-map W H COUNT TIMEOUT_MS
//       prints "ready", then one line "WINDOW PID NS" for each of the first COUNT top-level
//       windows of W x H mapped (NS: CLOCK_MONOTONIC when the map was seen).
//   xprobe damage WINDOW MS
//       counts Damage reports (raw rectangles) on WINDOW for MS ms: "EVENTS PIXELS".
//   xprobe watch WINDOW X Y W H
//       for each "arm" read from stdin: takes the rectangle's pixels, prints "armed", then
//       polls until they change and prints "changed NS", or "timeout" after 3 s.
//   xprobe click WINDOW X Y FD COUNT
//       clicks button 1 at (X, Y) of WINDOW and reads COUNT bytes from descriptor FD:
//       "MICROSECONDS HEX" from the release to the last byte, or "timeout" after 3 s.
//   xprobe move X Y
//       moves the pointer to (X, Y) of the screen.
//
// Times are CLOCK_MONOTONIC, which Python's time.monotonic() reads too.

#include <poll.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

namespace {

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "xprobe: %s\n", what.c_str());
    std::exit(2);
}

long Number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 0);
    if (!*text || *end) Fail(std::string("not a number: ") + text);
    return value;
}

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;

    Connection() {
        int number = 0;
        c = xcb_connect(nullptr, &number);
        if (!c || xcb_connection_has_error(c)) Fail("cannot open the display");
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < number; ++i) xcb_screen_next(&it);
        screen = it.data;
    }
    ~Connection() { xcb_disconnect(c); }

    void Sync() const { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_atom_t Atom(const char* name) const {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return atom;
    }

    // Waits for the next event, at most until `deadlineNs`; nullptr on time-out.
    xcb_generic_event_t* NextEvent(int64_t deadlineNs) const {
        for (;;) {
            if (auto* e = xcb_poll_for_event(c)) return e;
            if (xcb_connection_has_error(c)) Fail("the display connection broke");
            const int64_t left = deadlineNs - NowNs();
            if (left <= 0) return nullptr;
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left / 1'000'000 + 1));
        }
    }

    void MovePointer(int x, int y) const {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                            static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
        Sync();
    }

    std::vector<uint8_t> Pixels(xcb_window_t window, int x, int y, int w, int h) const {
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(w),
                          static_cast<uint16_t>(h), ~0u),
            &error);
        if (!reply) {
            free(error);
            return {};
        }
        const uint8_t* data = xcb_get_image_data(reply);
        std::vector<uint8_t> pixels(data, data + xcb_get_image_data_length(reply));
        free(reply);
        return pixels;
    }
};

uint32_t WindowPid(const Connection& x, xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, window, x.Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    uint32_t pid = 0;
    if (reply && xcb_get_property_value_length(reply) == 4) {
        std::memcpy(&pid, xcb_get_property_value(reply), 4);
    }
    free(reply);
    return pid;
}

int WaitMap(int width, int height, int count, int timeoutMs) {
    Connection x;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, x.screen->root, XCB_CW_EVENT_MASK, &mask);
    x.Sync();
    std::printf("ready\n");
    std::fflush(stdout);
    const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1'000'000;
    while (count > 0) {
        xcb_generic_event_t* e = x.NextEvent(deadline);
        if (!e) {
            std::printf("timeout\n");
            return 1;
        }
        const int64_t seen = NowNs();
        if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
            auto* geometry =
                xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, map->window), nullptr);
            if (geometry && !map->override_redirect && geometry->width == width &&
                geometry->height == height) {
                std::printf("%u %u %lld\n", map->window, WindowPid(x, map->window),
                            static_cast<long long>(seen));
                std::fflush(stdout);
                --count;
            }
            free(geometry);
        }
        free(e);
    }
    return 0;
}

int Damage(xcb_window_t window, int ms) {
    Connection x;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.c, &xcb_damage_id);
    if (!ext || !ext->present) Fail("the X server has no Damage extension");
    free(xcb_damage_query_version_reply(
        x.c, xcb_damage_query_version(x.c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    const xcb_damage_damage_t damage = xcb_generate_id(x.c);
    xcb_void_cookie_t made =
        xcb_damage_create_checked(x.c, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    if (xcb_generic_error_t* error = xcb_request_check(x.c, made)) {
        free(error);
        Fail("cannot watch that window");
    }
    // Creating the watch reports the whole window once; that is no repaint.
    x.Sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(x.c)) free(e);

    long events = 0;
    long long pixels = 0;
    const int64_t deadline = NowNs() + int64_t(ms) * 1'000'000;
    while (xcb_generic_event_t* e = x.NextEvent(deadline)) {
        if ((e->response_type & 0x7F) == ext->first_event + XCB_DAMAGE_NOTIFY) {
            const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            ++events;
            pixels += static_cast<long long>(d->area.width) * d->area.height;
        }
        free(e);
    }
    std::printf("%ld %lld\n", events, pixels);
    return 0;
}

int Watch(xcb_window_t window, int rx, int ry, int rw, int rh) {
    Connection x;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line != "arm") continue;
        const std::vector<uint8_t> before = x.Pixels(window, rx, ry, rw, rh);
        if (before.empty()) Fail("cannot read the window's pixels");
        std::printf("armed\n");
        std::fflush(stdout);
        const int64_t deadline = NowNs() + 3'000'000'000LL;
        bool changed = false;
        while (NowNs() < deadline) {
            const std::vector<uint8_t> now = x.Pixels(window, rx, ry, rw, rh);
            if (!now.empty() && now != before) {
                std::printf("changed %lld\n", static_cast<long long>(NowNs()));
                changed = true;
                break;
            }
            // Fine enough for a 100 ms tick, and leaves the X server most of its time.
            usleep(1000);
        }
        if (!changed) std::printf("timeout\n");
        std::fflush(stdout);
    }
    return 0;
}

int Click(xcb_window_t window, int wx, int wy, int fd, int count) {
    Connection x;
    auto* where = xcb_translate_coordinates_reply(
        x.c,
        xcb_translate_coordinates(x.c, window, x.screen->root, static_cast<int16_t>(wx),
                                  static_cast<int16_t>(wy)),
        nullptr);
    if (!where) Fail("no such window");
    x.MovePointer(where->dst_x, where->dst_y);
    free(where);
    xcb_test_fake_input(x.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    x.Sync();
    usleep(40'000);  // a hand's click holds the button a little
    const int64_t released = NowNs();
    xcb_test_fake_input(x.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(x.c);

    std::string got;
    const int64_t deadline = released + 3'000'000'000LL;
    int64_t last = 0;
    while (static_cast<int>(got.size()) < count) {
        const int64_t left = deadline - NowNs();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left / 1'000'000 + 1)) <= 0) continue;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        last = NowNs();
        got.append(buffer, static_cast<std::size_t>(n));
    }
    x.MovePointer(x.screen->width_in_pixels - 1, x.screen->height_in_pixels - 1);
    if (static_cast<int>(got.size()) < count) {
        std::printf("timeout\n");
        return 1;
    }
    std::printf("%lld ", static_cast<long long>((last - released) / 1000));
    for (unsigned char b : got) std::printf("%02X", b);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "wait-map" && argc == 6) {
        return WaitMap(int(Number(argv[2])), int(Number(argv[3])), int(Number(argv[4])),
                       int(Number(argv[5])));
    }
    if (command == "damage" && argc == 4) {
        return Damage(xcb_window_t(Number(argv[2])), int(Number(argv[3])));
    }
    if (command == "watch" && argc == 7) {
        return Watch(xcb_window_t(Number(argv[2])), int(Number(argv[3])), int(Number(argv[4])),
                     int(Number(argv[5])), int(Number(argv[6])));
    }
    if (command == "click" && argc == 7) {
        return Click(xcb_window_t(Number(argv[2])), int(Number(argv[3])), int(Number(argv[4])),
                     int(Number(argv[5])), int(Number(argv[6])));
    }
    if (command == "move" && argc == 4) {
        Connection x;
        x.MovePointer(int(Number(argv[2])), int(Number(argv[3])));
        return 0;
    }
    std::fprintf(stderr,
                 "usage: xprobe wait-map W H COUNT TIMEOUT_MS | damage WINDOW MS |\n"
                 "       watch WINDOW X Y W H | click WINDOW X Y FD COUNT | move X Y\n");
    return 2;
}
