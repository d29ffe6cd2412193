#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>

class QFont;

namespace hp::platform {

class EventWait;
class Windows;

// Button style bits, with the meaning the colour-button module gives them.
constexpr uint32_t StyleBitmap = 0x80;  // show the face image instead of the caption
constexpr uint32_t StyleLeft = 0x100;
constexpr uint32_t StyleRight = 0x200;
constexpr uint32_t StyleMultiLine = 0x2000;

enum class ControlKind { PushButton, PictureButton, Picture, Label, DropList };

// What a button tells a watcher after it has handled a change itself.
enum class ButtonChange { Resized, Enabled, Pressed, Checked, TextChanged };
using ButtonWatcher = std::function<void(ButtonChange change, int value)>;

// A push button that can show a prepared face image inside its frame and, as a
// picture button, a picture centred on top of whatever face it shows.
class FaceButton : public QPushButton {
public:
    explicit FaceButton(QWidget* parent);

    uint32_t Style() const { return style_; }
    void SetStyle(uint32_t style);
    void SetFace(const QImage* face);  // nullptr: no face image
    const QImage& Face() const { return face_; }
    void SetPicture(const QPixmap& picture);
    const QPixmap& Picture() const { return picture_; }
    void SetWatcher(ButtonWatcher watcher) { watcher_ = std::move(watcher); }
    bool HasWatcher() const { return static_cast<bool>(watcher_); }
    void Notify(ButtonChange change, int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    uint32_t style_ = 0;
    QImage face_;
    QPixmap picture_;
    ButtonWatcher watcher_;
};

// Numbered controls on numbered windows. Every control number is unique across windows.
class Controls {
public:
    Controls(EventWait& events, Windows& windows);
    ~Controls();

    bool CreatePushButton(int number, int window, int x, int y, int w, int h, const QString& text,
                          bool multiLine);
    bool CreatePictureButton(int number, int window, int x, int y, int w, int h,
                             const QPixmap& picture);
    bool CreatePicture(int number, int window, int x, int y, int w, int h, const QPixmap& picture);
    bool CreateLabel(int number, int window, int x, int y, int w, int h, const QString& text,
                     bool centred);
    bool CreateDropList(int number, int window, int x, int y, int w, int h);

    bool Exists(int number) const;
    ControlKind Kind(int number) const;
    QWidget* Widget(int number) const;
    FaceButton* Button(int number) const;  // nullptr unless a push or picture button
    int WindowOf(int number) const;

    void SetText(int number, const QString& text);
    QString Text(int number) const;
    // Picture controls take the picture's size; a null picture shows nothing and keeps the size.
    void SetPicture(int number, const QPixmap& picture);
    // attribute 1: text colour, 2: background colour (0x00BBGGRR).
    void SetColor(int number, int attribute, uint32_t rgb);
    void SetFont(int number, const QFont* font);
    // Puts a control above its siblings.
    void Raise(int number);

    void AddItem(int number, const QString& text);
    void SetSelected(int number, int position);  // outside the list: nothing selected
    int Selected(int number) const;              // -1 when nothing is selected

    // Forgets (and destroys) the controls of a window that is about to close.
    void DestroyWindowControls(int window);
    void DestroyAll();

private:
    struct Control {
        ControlKind kind;
        int window;
        QPointer<QWidget> widget;
    };
    QWidget* Parent(int window) const;
    // A button on `window` whose press is queued as a ControlEvent; nullptr when it can't be made.
    FaceButton* NewButton(int number, int window);
    bool Add(int number, int window, ControlKind kind, QWidget* widget, int x, int y, int w, int h);

    EventWait& events_;
    Windows& windows_;
    std::map<int, Control> controls_;
};

}  // namespace hp::platform
