#pragma once

// Where the program opens its main window for a stored position.

#include <gtest/gtest.h>

#include <QPoint>

#include <filesystem>
#include <string>

#include "app/panel_program.h"
#include "support/settings_files.h"

namespace hp::test {

// Starts the program in the current directory on a settings file that holds only the window
// position (x, y), closes it orderly and returns where the main window opened. The file must
// come through with its bytes: a position that is not used is still the user's.
inline QPoint OpenedAt(long long x, long long y) {
    const std::string file = settings::testing::kMark +
                             "\r\n[Положение окна XY]\r\nX = " + std::to_string(x) +
                             "\r\nY = " + std::to_string(y) + "\r\n";
    const std::filesystem::path settings = std::filesystem::current_path() / "Ardo_Setup.ini";
    WriteBytes(settings, file);
    QPoint opened;
    {
        app::PanelProgram p;
        if (!app::Startup(p)) {
            ADD_FAILURE() << "the program did not start";
            return {};
        }
        opened = p.toolkit.windows.Get(1)->pos();
        p.toolkit.events.PostClose(1);
        while (app::RunPass(p) == app::PassEnd::Continue) {
        }
        app::Shutdown(p);
    }
    EXPECT_EQ(ReadBytes(settings), file);
    return opened;
}

}  // namespace hp::test
