#include "platform/windows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "platform/event_wait.h"
#include "platform/x11_window_state.h"

namespace hp::platform {

namespace {

// The window manager's word counts: it iconifies and restores windows by itself (task bar,
// pager, keyboard), and Qt's own idea of the state can lag behind. Without a window manager
// nothing but the program's own request can have changed it.
bool Minimized(NumberedWindow* window) {
    if (const std::optional<bool> iconic = ManagedIconic(window)) return *iconic;
    return window->isMinimized();
}

// Qt asks the window manager only when its own idea of the state changes, so an earlier
// minimise that the window manager has undone since would turn this one into nothing.
void Iconify(NumberedWindow* window) {
    if (window->isMinimized() && !Minimized(window)) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->showMinimized();
}

void ShowAs(NumberedWindow* window, bool minimized) {
    // Qt writes WM_HINTS' initial state only when the program itself changes the window's
    // state; after a restore by the window manager it would still say iconic, and mapping the
    // window again would iconify it. So say it here, before the window is mapped.
    SetMapIconic(window, minimized);
    if (minimized) {
        window->showMinimized();
    } else {
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

}  // namespace

QColor ColorFromRgb(uint32_t rgb) {
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>((rgb >> 16) & 0xFF));
}

bool OnSomeScreen(int64_t x, int64_t y, int width, int height) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        if (x < int64_t{g.x()} + g.width() && x + width > g.x() &&
            y < int64_t{g.y()} + g.height() && y + height > g.y()) {
            return true;
        }
    }
    return false;
}

QPoint PrimaryScreenOrigin() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().topLeft() : QPoint(0, 0);
}

NumberedWindow::NumberedWindow(int number, EventWait& events)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      number_(number),
      events_(events) {}

void NumberedWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    events_.PostClose(number_);
}

void NumberedWindow::keyPressEvent(QKeyEvent* event) {
    // Keys reach the window when the control with the focus has no use for them.
    if (defaultControl_ != 0 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            events_.PostControl(defaultControl_, number_);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            events_.PostClose(number_);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

Windows::Windows(EventWait& events) : events_(events) {}

Windows::~Windows() {
    CloseAll();
}

bool Windows::Open(int number, int x, int y, int clientWidth, int clientHeight,
                   const QString& title, bool shown, const QIcon& icon) {
    if (Exists(number) || clientWidth <= 0 || clientHeight <= 0) return false;
    auto window = std::make_unique<NumberedWindow>(number, events_);
    window->setWindowTitle(title);
    // Set before the first show, so no title bar or task bar ever shows a generic icon.
    if (!icon.isNull()) window->setWindowIcon(icon);
    window->setFixedSize(clientWidth, clientHeight);
    window->move(x, y);
    events_.WatchWindow(window.get());
    NumberedWindow* raw = window.get();
    windows_[number] = std::move(window);
    if (shown) {
        raw->show();
        raw->raise();
        raw->activateWindow();
    }
    return true;
}

bool Windows::OpenCentred(int number, int clientWidth, int clientHeight, const QString& title,
                          bool shown) {
    if (!Open(number, 0, 0, clientWidth, clientHeight, title, false)) return false;
    NumberedWindow* window = Get(number);
    // The window manager tells a window's frame only once it is on the screen, so take the
    // frame of a program window already shown: they all carry the same decorations. The window
    // must not exist on the screen before the move, or Qt would place its client area there
    // instead of its frame.
    QSize frame(0, 0);
    for (const auto& [other, otherWindow] : windows_) {
        if (other != number && otherWindow->isVisible()) {
            frame = otherWindow->frameGeometry().size() - otherWindow->size();
            break;
        }
    }
    const QSize outer = window->size() + frame;
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const QSize cut = outer.boundedTo(area.size());
        window->move(area.x() + (area.width() - cut.width()) / 2,
                     area.y() + (area.height() - cut.height()) / 2);
    }
    if (shown) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    return true;
}

bool Windows::Exists(int number) const {
    return windows_.count(number) != 0;
}

NumberedWindow* Windows::Get(int number) const {
    auto it = windows_.find(number);
    return it == windows_.end() ? nullptr : it->second.get();
}

void Windows::SetBackground(int number, uint32_t rgb) {
    if (NumberedWindow* w = Get(number)) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, ColorFromRgb(rgb));
        w->setPalette(palette);
        w->setAutoFillBackground(true);
    }
}

void Windows::SetTitle(int number, const QString& title) {
    if (NumberedWindow* w = Get(number)) w->setWindowTitle(title);
}

QString Windows::Title(int number) const {
    const NumberedWindow* w = Get(number);
    return w ? w->windowTitle() : QString();
}

void Windows::SetIcon(int number, const QIcon& icon) {
    if (NumberedWindow* w = Get(number)) w->setWindowIcon(icon);
}

void Windows::SetNotificationArea(std::function<bool(const QWidget*)> available) {
    notificationArea_ = std::move(available);
}

bool Windows::InNotificationArea(int number) const {
    const NumberedWindow* w = Get(number);
    return w && (!notificationArea_ || notificationArea_(w));
}

void Windows::SetDialogKeys(int number, int defaultControl) {
    if (NumberedWindow* w = Get(number)) w->SetDialogKeys(defaultControl);
}

void Windows::Hide(int number) {
    NumberedWindow* w = Get(number);
    if (!w) return;
    HiddenState& state = hidden_[number];
    if (state.as == HiddenAs::Withdrawn) return;  // keeps the state it was first hidden in
    const bool minimized = Minimized(w);
    // Hidden by minimising already: only a restore by the user since then changes the record.
    if (state.as == HiddenAs::NotHidden || !minimized) state.minimized = minimized;
    if (InNotificationArea(number)) {
        state.as = HiddenAs::Withdrawn;
        w->hide();
    } else {
        // Nothing could bring a withdrawn window back; the task bar can.
        state.as = HiddenAs::Minimized;
        if (!minimized) Iconify(w);
    }
}

void Windows::Show(int number) {
    NumberedWindow* w = Get(number);
    if (!w) return;
    const HiddenState state = hidden_[number];
    hidden_.erase(number);
    switch (state.as) {
        case HiddenAs::NotHidden:
            ShowAs(w, Minimized(w));
            break;
        case HiddenAs::Withdrawn:
            ShowAs(w, state.minimized);
            break;
        case HiddenAs::Minimized:
            if (!state.minimized) ShowAs(w, false);
            break;
    }
}

void Windows::Minimize(int number) {
    NumberedWindow* w = Get(number);
    if (!w) return;
    // Minimised by the user while hidden by minimising: it stays minimised when shown.
    auto it = hidden_.find(number);
    if (it != hidden_.end() && it->second.as == HiddenAs::Minimized) it->second.minimized = true;
    Iconify(w);
}

void Windows::Close(int number) {
    auto it = windows_.find(number);
    if (it == windows_.end()) return;
    std::unique_ptr<NumberedWindow> window = std::move(it->second);
    windows_.erase(it);
    hidden_.erase(number);
    window->removeEventFilter(&events_);
    window->hide();
    events_.DropWindowEvents(number);
}

void Windows::CloseAll() {
    while (!windows_.empty()) Close(windows_.begin()->first);
}

}  // namespace hp::platform
