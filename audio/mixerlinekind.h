#pragma once

#include <QtGlobal>

namespace hvi {

// The mixer line whose volume is meant.
enum class MixerLineKind : quint8 {
    Speakers = 0,
    Microphone = 1,
    WaveOut = 2,
    Synthesizer = 3,
};

} // namespace hvi
