#pragma once
// Loudspeaker volume and alarm playback.

#include "mixerlinekind.h"

#include <QString>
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
// the previous level (and switch) back. Reports nothing.
void PlayAlarm(const QString &soundName);

} // namespace hvi
