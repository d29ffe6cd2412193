#pragma once

#include <QImage>
#include <QLabel>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "panel/panel_layout.h"
#include "platform/toolkit.h"
#include "settings/panel_settings.h"
#include "support/temp_dir.h"

// The panel built in window 1 from the plain fixture theme, where every picture is one
// solid colour, so the picture a control shows can be told from its pixels.
class PanelFixture {
public:
    PanelFixture() {
        const std::filesystem::path theme =
            std::filesystem::path(std::getenv("HP_BINARY_DIR")) / "theme/plain";
        {
            hp::test::ScopedCwd cwd(theme);
            hp::panel::LoadPanelResources(tk, {});
        }
        settings.BackgroundB = 40;
        settings.ButtonFaceB = 255;
        settings.TextR = 255;
        settings.TextG = 255;
        tk.windows.Open(hp::panel::PanelWindow, 0, 0, 800, 420, "panel", true);
        hp::panel::BuildPanel(tk, settings, {}, [this](int control, uint32_t, uint32_t) {
            registered.push_back(control);
        });
    }

    // The number of the loaded picture a control shows; 0 for none, -1 for an unknown one.
    int ShownPicture(int control) const {
        QImage shown;
        if (hp::platform::FaceButton* button = tk.controls.Button(control)) {
            shown = button->Picture().toImage();
        } else if (auto* label = qobject_cast<QLabel*>(tk.controls.Widget(control))) {
            shown = label->pixmap().toImage();
        }
        if (shown.isNull()) return 0;
        shown = shown.convertToFormat(QImage::Format_ARGB32);
        for (int n : {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                      15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 50, 51}) {
            const QImage* p = tk.pictures.Get(n);
            if (p && p->convertToFormat(QImage::Format_ARGB32) == shown) return n;
        }
        return -1;
    }

    hp::platform::Toolkit tk;
    hp::settings::PanelSettings settings;
    std::vector<int> registered;
};
