#pragma once
// The monitor's window as the window tests drive it: a laboratory file, the
// recorded boxes, the stand-in mixer and the recording player, then the
// window and its data module as start-up makes them, logged on to the
// laboratory. Made in that order and taken down in reverse, so the window
// goes while the stand-ins it may still call are installed. The options
// leave out what a test brings itself (a real server, the real boxes, the
// real mixer and player).

#include "connectionsettings.h"
#include "fakeaudio.h"
#include "labdatabase.h"
#include "monitorwindow.h"
#include "recordingdialogs.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace hvi::test {

class DeskRig
{
public:
    struct Options
    {
        // A laboratory file from the demo schema, in a folder of its own or
        // at labPath, with these counts (negative: the schema's own) and
        // readings added.
        bool lab = true;
        QString labPath{};
        int processes = -1;
        int sessions = -1;
        int pendingChecks = -1;
        QList<Reading> readings{};
        // Where the window logs on; unset: the laboratory file, if any,
        // else the tests' settings file.
        std::optional<ConnectionSettings> settings{};
        // False: the program's own boxes, mixer or player stay in force.
        bool recordBoxes = true;
        bool fakeAudio = true;
        FakeMixerStart mixer{};
    };

    DeskRig() : DeskRig(Options()) {}
    explicit DeskRig(const Options &options);
    DeskRig(const DeskRig &) = delete;
    DeskRig &operator=(const DeskRig &) = delete;

    [[nodiscard]] TfrmMain &window() const { return *m_app->window; }
    [[nodiscard]] Tmydm &dm() const { return *m_app->dm; }

    // Each is empty where the options left it out. A laboratory file that
    // could not be built was reported; its ok() is false and it got no rows.
    std::optional<LabDatabase> lab;
    std::optional<RecordingDialogs> boxes;
    std::optional<FakeMixer> mixer;
    std::optional<RecordingSoundPlayer> player;

private:
    // Last, so it goes first.
    std::unique_ptr<MonitorWindow> m_app;
};

} // namespace hvi::test
