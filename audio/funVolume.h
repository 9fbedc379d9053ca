#pragma once
// Loudspeaker volume and alarm playback. The calls to the mixer and the
// player run off the window's thread, each with a limit (audiothreads.h): a
// sound server that stops answering costs an alarm its sound and its level,
// never the monitors their ticks.

#include "levelmemory.h"
#include "mixerlinekind.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace hvi {

// The level of the line's volume control on the first mixer device, 0..65535;
// empty when no level could be read (failures show their own message).
[[nodiscard]] std::optional<quint16> GetVolume(MixerLineKind kind);

// Sets the line's volume control; failures show their own message.
void SetVolume(MixerLineKind kind, quint16 level);

// The line's playback switch on the first mixer device: true when the line
// sounds, false when it is muted; empty when it has none or it cannot be
// read. Shows nothing.
[[nodiscard]] std::optional<bool> GetPlaybackSwitch(MixerLineKind kind);

// Sets the line's playback switch; shows nothing.
void SetPlaybackSwitch(MixerLineKind kind, bool on);

// Full path of a sound that lies beside the executable.
[[nodiscard]] QString soundPath(const QString &soundName);

// Raises the loudspeakers to full volume (and switches them on if they were
// muted), plays soundName from the program's directory to its end and puts
// the previous level (and switch) back; the level to put back is remembered
// outside the process meanwhile (levelmemory.h). Reports nothing. A sound that does
// not end within its length and a margin is given up; a level that cannot be
// put back because the sound server does not answer is tried again every
// second until it is (volumeRestorePending), and the next alarm keeps it as
// the level to put back. When the program quits meanwhile it returns at once
// and leaves the level to restoreAlarmVolume.
void PlayAlarm(const QString &soundName);

// What an alarm found once it had raised the loudspeakers: whether they read
// back at full volume and sounding, and if not, why (the refusing call and
// its code where the mixer tells them).
struct AlarmLevelCheck
{
    bool raised = false;
    QString why;
};
// Told after each alarm has raised the level and read it back, on the
// thread that called PlayAlarm, before the sound; not told when the mixer
// did not answer. Only read back while an observer is set.
void setAlarmLevelObserver(std::function<void(const AlarmLevelCheck &)> observer);

// Whether an alarm's level still waits to be put back.
[[nodiscard]] bool volumeRestorePending();

// For the end of the program: puts back the level an alarm raised, if that is
// still to be done, waiting (blocking) at most waitMs. True when nothing is
// left to put back.
bool restoreAlarmVolume(int waitMs);

// For the start of the program, before anything else: puts back the levels
// that this user's desks raised and never put back (a crash, a kill, a power
// cut in the middle of an alarm), waiting (blocking) at most waitMs in all,
// unless a desk of another user still holds the device raised (it puts it
// back then). A level remembered for another device than the first mixer
// device now is forgotten. Returns the levels put back.
[[nodiscard]] QList<SavedLevel> restoreLevelsLeftRaised(int waitMs);

} // namespace hvi
