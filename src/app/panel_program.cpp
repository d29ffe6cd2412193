#include "app/panel_program.h"

#include <QPoint>
#include <QString>

#include "link/command_sender.h"
#include "link/frame_receiver.h"
#include "link/link_watchdog.h"
#include "link/serial_link.h"
#include "panel/app_icon.h"
#include "panel/color_buttons.h"
#include "panel/panel_layout.h"
#include "platform/termination_signals.h"
#include "settings/port_dialog.h"

namespace hp::app {

namespace {

void OpenConfiguredPort(PanelProgram& p) {
    link::OpenPort(p.toolkit, p.link, p.settings.PortName);
}

void RunPortDialog(PanelProgram& p) {
    settings::PortDialogContext context{p.toolkit, p.store, p.settings, p.StartupPass,
                                        [&p] { OpenConfiguredPort(p); }};
    settings::PortDialog(context);
}

}  // namespace

bool Startup(PanelProgram& p) {
    platform::Toolkit& tk = p.toolkit;
    p.colorButtons.InitColorButtons();

    p.link.PortHandle = 0;
    p.link.StatusWords.fill(0);
    p.display.ShownStatus.fill(0);
    p.SettingsPath = settings::SettingsPath();

    // Fonts, then the two sounds, then the decoders and pictures.
    panel::LoadPanelResources(tk, [&tk] {
        tk.sounds.Load(ClickSound, "sound/Sound01.wav");
        tk.sounds.Load(SecondClickSound, "sound/Sound02.wav");
    });

    // A file with nothing in it would give black on black at every start; it gets the
    // defaults like a missing one.
    const bool opened = p.store.Open(p.SettingsPath) && !p.store.IsBlank();
    settings::LoadSettings(p.store, p.settings);
    if (!opened) {
        p.store.Create(p.SettingsPath);
        settings::SetNewFileDefaults(p.settings);
        settings::SaveSettings(p.store, p.settings);
        // On disk at once: a start that never ends orderly must not leave an empty file.
        p.store.Commit();
    }

    p.link.RxState = 0;
    p.link.RxCount = 0;
    p.link.FrameReady = 0;
    p.visibility = {};
    p.link.UnavailableShown = 0;

    QPoint position(p.settings.WindowX, p.settings.WindowY);
    if (!platform::OnSomeScreen(position.x(), position.y(), panel::PanelClientWidth,
                                panel::PanelClientHeight)) {
        // Stored for a monitor that is gone: this run shows the window on the primary screen
        // where a new file would put it. The file keeps its values.
        settings::PanelSettings defaults;
        settings::SetNewFileDefaults(defaults);
        position = platform::PrimaryScreenOrigin() + QPoint(defaults.WindowX, defaults.WindowY);
    }
    const bool windowOpened = tk.windows.Open(
        panel::PanelWindow, position.x(), position.y(), panel::PanelClientWidth,
        panel::PanelClientHeight, QString::fromUtf8(panel::PanelTitle), true, panel::AppIcon());
    if (!windowOpened) return false;
    panel::BuildPanel(
        tk, p.settings, [&tk] { AddTrayIcon(tk); },
        [&p](int control, uint32_t text, uint32_t face) {
            p.colorButtons.SetButtonColors(control, text, face);
        });

    p.StartupPass = 1;
    RunPortDialog(p);

    tk.timers.Start(panel::PanelWindow, PollTimer, 100,
                    [&p] { link::PollPort(p.toolkit, p.link); });
    tk.timers.Start(panel::PanelWindow, WatchdogTimer, 1000, [&p] { link::WatchdogTick(p.link); });
    return true;
}

PassEnd RunPass(PanelProgram& p) {
    platform::Toolkit& tk = p.toolkit;
    p.LatestEvent = tk.events.Wait();
    p.LatestControl = tk.events.LatestControl();

    if (p.LatestEvent == platform::ControlEvent) {
        if (p.LatestControl == panel::PortSetupButton) {
            tk.sounds.Play(ClickSound);
            // The dialog runs its own loop; this pass ends with it.
            RunPortDialog(p);
            return PassEnd::Continue;
        }
        if (const char* command = link::CommandFor(p.LatestControl)) {
            link::SendCommand(tk, p.link, command);
        } else if (p.LatestControl == panel::MinimizeButton) {
            tk.windows.Minimize(panel::PanelWindow);
            tk.sounds.Play(SecondClickSound);
        }
    }
    if (p.link.FrameReady == 1) panel::StatusDisplay(tk, p.link, p.display);
    if (p.LatestEvent == platform::TrayEvent && tk.events.LatestType() == 0) {
        TrayToggle(tk, p.visibility);
    }
    WatchdogVisibilityStep(tk, p.link, p.visibility);
    link::CheckPort(tk, p.link, p.settings.PortName);
    return p.LatestEvent == platform::CloseEvent ? PassEnd::Close : PassEnd::Continue;
}

void Shutdown(PanelProgram& p) {
    platform::Toolkit& tk = p.toolkit;
    tk.timers.Stop(panel::PanelWindow, PollTimer);
    tk.timers.Stop(panel::PanelWindow, WatchdogTimer);

    p.colorButtons.FreeColorButtons();
    RemoveTrayIcon(tk);
    link::ClosePort(tk, p.link);
    p.store.Flush();
    tk.sounds.Clear();
    tk.controls.DestroyAll();
    tk.windows.CloseAll();
    panel::ReleasePanelResources(tk);
    tk.timers.StopAll();
    tk.events.Clear();
}

int RunPanelProgram() {
    PanelProgram program;
    platform::TerminationSignals termination(program.toolkit.events);
    return RunPanelProgram(program);
}

int RunPanelProgram(PanelProgram& program) {
    if (!Startup(program)) {
        // Nothing could ever deliver a close request; release everything in order, so a
        // settings file created at this start still gets its defaults.
        Shutdown(program);
        return 1;
    }
    while (RunPass(program) == PassEnd::Continue) {
    }
    Shutdown(program);
    return 0;
}

}  // namespace hp::app
