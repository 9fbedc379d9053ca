#pragma once
// The program's sound player on Windows: winmm's PlaySound, synchronous.
// The file is read by the program (Qt's file functions take every path the
// system can name, in UTF-16) and played from memory: a path handed to
// PlaySound in the ANSI code page cannot name a file outside it (a Chinese
// folder on an English system), and even the wide call failed for such a
// path under Wine. A file that cannot be read plays the system's default
// sound, as a name that finds no file does with PlaySound's flags 0.

#include "soundplayer.h"

#include <QByteArray>

#include <optional>

namespace hvi {

// The WAV file at path as PlaySound plays it from memory; nothing, with the
// reason in *error, when it cannot be read or is not a RIFF WAVE file. --check
// opens the sounds this way too.
[[nodiscard]] std::optional<QByteArray> readSoundFile(const QString &path, QString *error = nullptr);

class WinmmSoundPlayer : public SoundPlayer
{
public:
    // The stop call (PlaySound with no sound), then the sound, on the thread
    // that calls it; returns when the sound has ended. A sound that ends far
    // sooner than its length, or fails, is logged and played once more. An
    // empty path only stops what is playing.
    bool play(const QString &path) override;
    // The stop call, made on a thread of its own so that the caller never
    // waits for the sound service; one at a time in the process. The next
    // play() waits for it (a moment), so that a stop meant for one sound
    // never ends the next.
    void stop() override;
};

} // namespace hvi
