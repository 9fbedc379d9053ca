#pragma once
// Loudspeaker volume and alarm playback.

#include <QString>
#include <optional>

namespace hvi {

// The line whose volume is meant.
enum class MixerLineKind : quint8 {
    Speakers = 0,
    Microphone = 1,
    WaveOut = 2,
    Synthesizer = 3,
};

// The level of the line's volume control on the first mixer device, 0..65535;
// empty when no level could be read (failures show their own message).
[[nodiscard]] std::optional<quint16> GetVolume(MixerLineKind kind);

// Sets the line's volume control; failures show their own message.
void SetVolume(MixerLineKind kind, quint16 level);

// Full path of a sound that lies beside the executable.
[[nodiscard]] QString soundPath(const QString &soundName);

// Raises the loudspeakers to full volume, plays soundName from the program's
// directory to its end and puts the previous level back. Reports nothing.
void PlayAlarm(const QString &soundName);

} // namespace hvi
