#include "platform/x11_window_state.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace hp::platform {

namespace {

// ICCCM values.
constexpr uint32_t NormalState = 1;
constexpr uint32_t IconicState = 3;
constexpr uint32_t StateHint = 1u << 1;
constexpr int HintsWords = 9;  // flags, input, initial_state, icon pixmap/window/x/y/mask, group

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

struct X11Window {
    xcb_connection_t* connection = nullptr;
    xcb_window_t id = 0;
};

// The window's X11 id and the connection Qt holds it on; empty off X11 or before it exists.
std::optional<X11Window> Find(QWidget* window) {
    if (!window || !window->windowHandle() || !window->windowHandle()->handle()) return {};
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return {};
    return X11Window{x11->connection(), static_cast<xcb_window_t>(window->windowHandle()->winId())};
}

}  // namespace

std::optional<bool> ManagedIconic(QWidget* window) {
    const std::optional<X11Window> w = Find(window);
    if (!w) return {};
    static constexpr char name[] = "WM_STATE";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(w->connection,
                              xcb_intern_atom(w->connection, 1, sizeof name - 1, name), nullptr),
        &std::free);
    // Without the atom no window manager has ever set the property on this display.
    if (!atom || atom->atom == XCB_ATOM_NONE) return {};
    Reply<xcb_get_property_reply_t> state(
        xcb_get_property_reply(
            w->connection, xcb_get_property(w->connection, 0, w->id, atom->atom, atom->atom, 0, 1),
            nullptr),
        &std::free);
    if (!state || state->type != atom->atom || state->format != 32 ||
        xcb_get_property_value_length(state.get()) < 4) {
        return {};
    }
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(state.get()), sizeof value);
    if (value == IconicState) return true;
    if (value == NormalState) return false;
    return {};  // withdrawn: the window manager no longer holds it
}

void SetMapIconic(QWidget* window, bool iconic) {
    const std::optional<X11Window> w = Find(window);
    if (!w) return;
    // Keep every other hint Qt put there (input, group leader); change only the initial state.
    uint32_t hints[HintsWords] = {};
    Reply<xcb_get_property_reply_t> current(
        xcb_get_property_reply(w->connection,
                               xcb_get_property(w->connection, 0, w->id, XCB_ATOM_WM_HINTS,
                                                XCB_ATOM_WM_HINTS, 0, HintsWords),
                               nullptr),
        &std::free);
    if (current && current->type == XCB_ATOM_WM_HINTS && current->format == 32) {
        const int bytes = xcb_get_property_value_length(current.get());
        std::memcpy(hints, xcb_get_property_value(current.get()),
                    std::min<std::size_t>(sizeof hints, bytes < 0 ? 0 : bytes));
    }
    hints[0] |= StateHint;
    hints[2] = iconic ? IconicState : NormalState;
    xcb_change_property(w->connection, XCB_PROP_MODE_REPLACE, w->id, XCB_ATOM_WM_HINTS,
                        XCB_ATOM_WM_HINTS, 32, HintsWords, hints);
    xcb_flush(w->connection);
}

}  // namespace hp::platform
