/*
 * Creates, looks up and changes numbered controls on numbered windows, built on Qt widgets. Each
 * Create call first checks that the window exists and the number is free, builds the widget as a
 * child of that window, then Add positions it, shows it and records its kind, window and a guarded
 * pointer in one map keyed by control number. Button clicks become control events in the event
 * wait, and a button's own changes reach its watcher through Notify. The setters look the control
 * up by number and do nothing for an unknown number, a destroyed widget or a kind they don't apply
 * to.
 */
#include "platform/controls.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionButton>

#include "platform/event_wait.h"
#include "platform/windows.h"

namespace hp::platform {

FaceButton::FaceButton(QWidget* parent) : QPushButton(parent) {
    // Keeps the button from becoming a dialog's default button when it takes focus.
    setAutoDefault(false);
    // Pressed carries 1 on press and 0 on release; toggled only fires for checkable buttons.
    connect(this, &QPushButton::pressed, this, [this] { Notify(ButtonChange::Pressed, 1); });
    connect(this, &QPushButton::released, this, [this] { Notify(ButtonChange::Pressed, 0); });
    connect(this, &QPushButton::toggled, this,
            [this](bool checked) { Notify(ButtonChange::Checked, checked ? 1 : 0); });
}

void FaceButton::SetStyle(uint32_t style) {
    style_ = style;
    update();
}

void FaceButton::SetFace(const QImage* face) {
    // A null pointer clears the face; otherwise the image is held by value, so the caller's image
    // need not outlive the button.
    face_ = face ? *face : QImage();
    update();
}

void FaceButton::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

void FaceButton::Notify(ButtonChange change, int value) {
    if (watcher_) watcher_(change, value);
}

void FaceButton::paintEvent(QPaintEvent* event) {
    // The face image is drawn only when the StyleBitmap bit is set and an image is present;
    // otherwise Qt paints the button, caption included.
    const bool showFace = (style_ & StyleBitmap) && !face_.isNull();
    if (!showFace) {
        QPushButton::paintEvent(event);
    } else {
        QPainter painter(this);
        painter.drawImage(0, 0, face_);
        // A plain 3D frame keeps the face colour visible in every widget style.
        const bool down = isDown() || isChecked();
        // Pressed or checked swaps the light and dark edges so the button looks sunken.
        const QColor light = down ? QColor(0, 0, 0, 140) : QColor(255, 255, 255, 110);
        const QColor dark = down ? QColor(255, 255, 255, 110) : QColor(0, 0, 0, 160);
        // Shrinking by one pixel puts the right and bottom lines inside the widget rather than
        // just past it.
        const QRect r = rect().adjusted(0, 0, -1, -1);
        painter.setPen(light);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(dark);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        if (hasFocus()) {
            painter.setPen(QPen(QColor(255, 255, 255, 120), 1, Qt::DotLine));
            painter.drawRect(rect().adjusted(3, 3, -4, -4));
        }
    }
    // The picture goes over either kind of face, centred, and one pixel right and down while
    // pressed: a 24-wide picture on a 40-wide button starts at x 8, or 9 when down.
    if (!picture_.isNull()) {
        QPainter painter(this);
        const int shift = isDown() ? 1 : 0;
        painter.drawPixmap((width() - picture_.width()) / 2 + shift,
                           (height() - picture_.height()) / 2 + shift, picture_);
    }
}

void FaceButton::resizeEvent(QResizeEvent* event) {
    // The watcher is told after Qt has handled the resize, so it sees the new size.
    QPushButton::resizeEvent(event);
    Notify(ButtonChange::Resized, 0);
}

void FaceButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // Only enable changes are passed on, with the new state as the value.
    if (event->type() == QEvent::EnabledChange) Notify(ButtonChange::Enabled, isEnabled() ? 1 : 0);
}

namespace {

// A picture control: shows its picture with transparency over what lies beneath.
class PictureLabel : public QLabel {
public:
    explicit PictureLabel(QWidget* parent) : QLabel(parent) {
        // Mouse events go to whatever lies beneath, so a picture laid over a button does not block
        // its clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

}  // namespace

Controls::Controls(EventWait& events, Windows& windows) : events_(events), windows_(windows) {}

Controls::~Controls() {
    // Deletes every widget still recorded in the map.
    DestroyAll();
}

QWidget* Controls::Parent(int window) const {
    return windows_.Get(window);
}

bool Controls::Add(int number, int window, ControlKind kind, QWidget* widget, int x, int y, int w,
                   int h) {
    // A negative width or height becomes 0. Add never checks the number itself; callers check
    // Exists first, and the entry is overwritten.
    widget->setGeometry(x, y, std::max(w, 0), std::max(h, 0));
    widget->show();
    controls_[number] = Control{kind, window, widget};
    return true;
}

FaceButton* Controls::NewButton(int number, int window) {
    QWidget* parent = Parent(window);
    // nullptr when the window is unknown or the number is taken; the caller then returns false.
    if (!parent || Exists(number)) return nullptr;
    auto* button = new FaceButton(parent);
    QObject::connect(button, &QPushButton::clicked,
                     [this, number, window] { events_.PostControl(number, window); });
    return button;
}

bool Controls::CreatePushButton(int number, int window, int x, int y, int w, int h,
                                const QString& text, bool multiLine) {
    FaceButton* button = NewButton(number, window);
    if (!button) return false;
    button->setText(text);
    // Replaces any earlier style with just the multi-line bit, or none.
    button->SetStyle(multiLine ? StyleMultiLine : 0);
    return Add(number, window, ControlKind::PushButton, button, x, y, w, h);
}

bool Controls::CreatePictureButton(int number, int window, int x, int y, int w, int h,
                                   const QPixmap& picture) {
    FaceButton* button = NewButton(number, window);
    if (!button) return false;
    button->SetPicture(picture);
    return Add(number, window, ControlKind::PictureButton, button, x, y, w, h);
}

bool Controls::CreatePicture(int number, int window, int x, int y, int w, int h,
                             const QPixmap& picture) {
    QWidget* parent = Parent(window);
    if (!parent || Exists(number)) return false;
    auto* label = new PictureLabel(parent);
    // The picture is set after Add so that SetPicture finds the control, and the label takes the
    // picture's size instead of w and h.
    Add(number, window, ControlKind::Picture, label, x, y, w, h);
    SetPicture(number, picture);
    return true;
}

bool Controls::CreateLabel(int number, int window, int x, int y, int w, int h, const QString& text,
                           bool centred) {
    QWidget* parent = Parent(window);
    if (!parent || Exists(number)) return false;
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    // Plain text, word-wrapped and top-aligned with no margins or indent, so text starts at the
    // label's corner.
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(0, 0, 0, 0);
    label->setMargin(0);
    label->setIndent(0);
    return Add(number, window, ControlKind::Label, label, x, y, w, h);
}

bool Controls::CreateDropList(int number, int window, int x, int y, int w, int h) {
    QWidget* parent = Parent(window);
    if (!parent || Exists(number)) return false;
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    list->setInsertPolicy(QComboBox::InsertAtBottom);
    list->setMaxVisibleItems(19);
    return Add(number, window, ControlKind::DropList, list, x, y, w, h);
}

bool Controls::Exists(int number) const {
    auto it = controls_.find(number);
    // An entry whose widget was deleted elsewhere, leaving the guarded pointer null, counts as
    // absent, so its number can be used again.
    return it != controls_.end() && it->second.widget;
}

ControlKind Controls::Kind(int number) const {
    // Throws std::out_of_range for an unknown number; the setters below call it only after Widget
    // has found the control.
    return controls_.at(number).kind;
}

QWidget* Controls::Widget(int number) const {
    auto it = controls_.find(number);
    return it == controls_.end() ? nullptr : it->second.widget.data();
}

FaceButton* Controls::Button(int number) const {
    auto it = controls_.find(number);
    if (it == controls_.end()) return nullptr;
    if (it->second.kind != ControlKind::PushButton && it->second.kind != ControlKind::PictureButton)
        return nullptr;
    // The cast holds because only NewButton makes controls of these two kinds, always as
    // FaceButtons.
    return static_cast<FaceButton*>(it->second.widget.data());
}

int Controls::WindowOf(int number) const {
    auto it = controls_.find(number);
    // 0 for an unknown number.
    return it == controls_.end() ? 0 : it->second.window;
}

void Controls::SetText(int number, const QString& text) {
    QWidget* widget = Widget(number);
    if (!widget) return;
    switch (Kind(number)) {
        case ControlKind::PushButton:
        case ControlKind::PictureButton: {
            auto* button = static_cast<FaceButton*>(widget);
            button->setText(text);
            // Qt sends no event for a new caption; the face watcher must hear of it.
            button->Notify(ButtonChange::TextChanged, 0);
            break;
        }
        case ControlKind::Label:
        case ControlKind::Picture:
            // Picture controls are labels too, so text replaces the picture shown.
            static_cast<QLabel*>(widget)->setText(text);
            break;
        case ControlKind::DropList:
            // Drop lists ignore SetText; their text comes from the selected item.
            break;
    }
}

QString Controls::Text(int number) const {
    QWidget* widget = Widget(number);
    if (!widget) return {};
    switch (Kind(number)) {
        case ControlKind::PushButton:
        case ControlKind::PictureButton:
            return static_cast<QPushButton*>(widget)->text();
        case ControlKind::Label:
        case ControlKind::Picture:
            return static_cast<QLabel*>(widget)->text();
        case ControlKind::DropList:
            // The current item's text, empty when nothing is selected.
            return static_cast<QComboBox*>(widget)->currentText();
    }
    return {};
}

void Controls::SetPicture(int number, const QPixmap& picture) {
    QWidget* widget = Widget(number);
    if (!widget) return;
    switch (Kind(number)) {
        case ControlKind::PictureButton:
        case ControlKind::PushButton:
            static_cast<FaceButton*>(widget)->SetPicture(picture);
            break;
        case ControlKind::Picture: {
            auto* label = static_cast<QLabel*>(widget);
            if (picture.isNull()) {
                label->clear();
            } else {
                label->setPixmap(picture);
                // The label takes the picture's size; a null picture clears the label and leaves
                // its size as it was.
                label->resize(picture.size());
            }
            // Repaint what lies beneath so no trace of the previous picture stays.
            if (QWidget* parent = label->parentWidget()) parent->update(label->geometry());
            break;
        }
        case ControlKind::Label:
        case ControlKind::DropList:
            break;
    }
}

void Controls::SetColor(int number, int attribute, uint32_t rgb) {
    QWidget* widget = Widget(number);
    if (!widget) return;
    // Buttons use the ButtonText and Button palette roles, every other control WindowText and
    // Window.
    const bool button = Button(number) != nullptr;
    QPalette palette = widget->palette();
    if (attribute == 1) {
        palette.setColor(button ? QPalette::ButtonText : QPalette::WindowText, ColorFromRgb(rgb));
    } else if (attribute == 2) {
        palette.setColor(button ? QPalette::Button : QPalette::Window, ColorFromRgb(rgb));
        // Without auto-fill a non-button widget would not paint its Window colour.
        if (!button) widget->setAutoFillBackground(true);
    } else {
        // Any other attribute leaves the palette unchanged.
        return;
    }
    widget->setPalette(palette);
}

void Controls::SetFont(int number, const QFont* font) {
    QWidget* widget = Widget(number);
    // A null font is ignored.
    if (!widget || !font) return;
    widget->setFont(*font);
}

void Controls::Raise(int number) {
    if (QWidget* widget = Widget(number)) widget->raise();
}

void Controls::AddItem(int number, const QString& text) {
    // qobject_cast gives null for any control that is not a drop list, and for a missing one, so
    // AddItem does nothing there.
    if (auto* list = qobject_cast<QComboBox*>(Widget(number))) list->addItem(text);
}

void Controls::SetSelected(int number, int position) {
    auto* list = qobject_cast<QComboBox*>(Widget(number));
    if (!list) return;
    // Out-of-range positions clear the selection: with 3 items, position 3 or -2 both select
    // nothing.
    list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

int Controls::Selected(int number) const {
    auto* list = qobject_cast<QComboBox*>(Widget(number));
    return list ? list->currentIndex() : -1;
}

void Controls::DestroyWindowControls(int window) {
    for (auto it = controls_.begin(); it != controls_.end();) {
        if (it->second.window == window) {
            delete it->second.widget.data();
            // erase returns the next iterator, so the loop can remove entries while walking the
            // map.
            it = controls_.erase(it);
        } else {
            ++it;
        }
    }
}

void Controls::DestroyAll() {
    // Entries whose widgets are already gone hold null, and deleting null does nothing.
    for (auto& [number, control] : controls_) delete control.widget.data();
    controls_.clear();
}

}  // namespace hp::platform
