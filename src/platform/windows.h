#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace hp::platform {

class EventWait;

// A program window. A close request (close box, Alt+F4, the window manager's
// WM_DELETE_WINDOW) becomes a CloseEvent; the window stays open until the
// program closes it.
class NumberedWindow : public QWidget {
public:
    NumberedWindow(int number, EventWait& events);
    int Number() const { return number_; }

    // Return presses this control; Escape asks to close the window, as its close box does.
    void SetDialogKeys(int defaultControl) { defaultControl_ = defaultControl; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int number_;
    EventWait& events_;
    int defaultControl_ = 0;
};

// Numbered top-level windows: title bar with system menu, close and minimise
// boxes, no maximise box, and a client area of fixed size.
class Windows {
public:
    explicit Windows(EventWait& events);
    ~Windows();

    // (x, y) is the outer top-left corner. `shown` false creates the window hidden. The icon is
    // in place before the window first reaches the screen.
    bool Open(int number, int x, int y, int clientWidth, int clientHeight, const QString& title,
              bool shown, const QIcon& icon = {});
    // Like Open, but centred on the screen, the outer size first cut to the screen size.
    bool OpenCentred(int number, int clientWidth, int clientHeight, const QString& title,
                     bool shown);
    bool Exists(int number) const;
    NumberedWindow* Get(int number) const;

    void SetBackground(int number, uint32_t rgb);
    void SetTitle(int number, const QString& title);
    QString Title(int number) const;  // empty for a window that does not exist
    void SetIcon(int number, const QIcon& icon);
    // A dialog's keys: Return presses defaultControl, Escape acts as the close box.
    void SetDialogKeys(int number, int defaultControl);

    // Whether a notification area could bring a hidden window back right now. Without one,
    // hiding minimises to the task bar instead, so the window stays within reach. Unset, one
    // is taken to exist.
    void SetNotificationArea(std::function<bool(const QWidget* window)> available);
    // That answer for one window right now; false for a window that does not exist.
    bool InNotificationArea(int number) const;

    // Off the screen and the task bar, keeping whether it was minimised at that moment as the
    // window manager has it (it restores and iconifies windows on its own).
    void Hide(int number);
    // Back in the state it was hidden in: minimised stays minimised, any other comes back
    // normal and activated. A window hidden by minimising it stays as it is when it was
    // minimised already, and is restored otherwise.
    void Show(int number);
    void Minimize(int number);
    void Close(int number);
    void CloseAll();

private:
    enum class HiddenAs { NotHidden, Withdrawn, Minimized };
    struct HiddenState {
        HiddenAs as = HiddenAs::NotHidden;
        bool minimized = false;  // the window's own state when it was hidden
    };

    EventWait& events_;
    std::map<int, std::unique_ptr<NumberedWindow>> windows_;
    std::map<int, HiddenState> hidden_;
    std::function<bool(const QWidget*)> notificationArea_;
};

// True when some part of the rectangle lies on one of the screens. 64-bit, so that any
// stored position can be tested.
bool OnSomeScreen(int64_t x, int64_t y, int width, int height);
// The primary screen's top-left corner in the virtual desktop.
QPoint PrimaryScreenOrigin();

// 0x00BBGGRR as composed by the settings, to a Qt colour.
QColor ColorFromRgb(uint32_t rgb);

}  // namespace hp::platform
