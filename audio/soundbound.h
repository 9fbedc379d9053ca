#pragma once
// How long an alarm's sound may take before it is given up. A sound server
// that stops answering in the middle of a sound would otherwise hold the
// alarm, and with it every monitor, for as long as it hangs.

#include <QString>

#include <optional>

namespace hvi {

// What a sound may take beyond its own length: opening the device, filling
// its buffer and draining it (about 0.75 s on an idle machine through
// PulseAudio), with room for a loaded one.
inline constexpr int soundMarginMs = 2000;
// The length assumed for a sound whose length cannot be read (the desktop's
// default sound, which plays in place of a missing file).
inline constexpr int unknownSoundMs = 5000;

// The playing time of a WAV file, from its header; empty when path is not a
// WAV file that can be read.
[[nodiscard]] std::optional<int> soundLengthMs(const QString &path);

// How long playing path may take: its length, or unknownSoundMs, plus
// soundMarginMs.
[[nodiscard]] int soundBoundMs(const QString &path);

} // namespace hvi
