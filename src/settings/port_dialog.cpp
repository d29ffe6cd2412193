/*
 * Builds the port-selection dialog and runs it in one of two ways, chosen by StartupPass. On a
 * start-up pass it is built hidden, any first event ends it, and the list's selection becomes
 * PortIndex and PortName before the port is opened. Otherwise it is shown and loops until Ok,
 * which also stores and commits the settings, or a close request, which changes nothing. In both
 * ways the choice is read from the list before the window is closed.
 */
#include "settings/port_dialog.h"

#include <QString>

namespace hp::settings {

namespace {

void Build(platform::Toolkit& tk, int portIndex, bool shown) {
    tk.windows.OpenCentred(PortDialogWindow, 220, 150, QStringLiteral("Настройка порта."), false);
    tk.controls.CreateLabel(PortLabel, PortDialogWindow, 20, 25, 70, 15, QStringLiteral("Порт:"),
                            false);
    tk.controls.CreateDropList(PortList, PortDialogWindow, 100, 20, 100, 22);
    // Items are COM1 to COM19, so list index i - 1 holds "COM{i}": PortIndex 2 selects "COM3".
    for (int i = 1; i <= PortCount; ++i) {
        tk.controls.AddItem(PortList, QStringLiteral("COM%1").arg(i));
    }
    tk.controls.SetSelected(PortList, portIndex);
    tk.controls.CreatePushButton(PortOkButton, PortDialogWindow, 65, 70, 80, 60,
                                 QStringLiteral("Ok"), false);
    tk.windows.SetDialogKeys(PortDialogWindow, PortOkButton);
    if (shown) tk.windows.Show(PortDialogWindow);
}

void TakeChoice(platform::Toolkit& tk, PanelSettings& settings) {
    // The name is the item's text, not built from the index: selection 2 gives "COM3".
    settings.PortName = tk.controls.Text(PortList).toStdString();
    settings.PortIndex = tk.controls.Selected(PortList);
}

}  // namespace

void PortDialog(PortDialogContext& c) {
    platform::Toolkit& tk = c.toolkit;
    Build(tk, c.settings.PortIndex, c.StartupPass == 0);

    if (c.StartupPass != 0) {
        // Whatever the first event is, it only ends this pass.
        tk.events.Wait();
        // Cleared so that every later call shows the dialog.
        c.StartupPass = 0;
        TakeChoice(tk, c.settings);
        tk.CloseWindow(PortDialogWindow);
        c.openPort();
        return;
    }

    for (;;) {
        const int code = tk.events.Wait();
        if (code == platform::ControlEvent && tk.events.LatestControl() == PortOkButton) {
            TakeChoice(tk, c.settings);
            tk.CloseWindow(PortDialogWindow);
            SaveSettings(c.store, c.settings);
            // The power in a vehicle is often cut with the program running.
            c.store.Commit();
            c.openPort();
            return;
        }
        // Leaves settings, store and the open port untouched.
        if (code == platform::CloseEvent) {
            tk.CloseWindow(PortDialogWindow);
            return;
        }
    }
}

}  // namespace hp::settings
