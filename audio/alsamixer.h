#pragma once
// ALSA's mixer as the program's mixer. There is one device: the alarm's
// output (alsaoutput.h): ALSA's "default" control device, the one that the
// desktop's volume slider moves (a PulseAudio or PipeWire sink, or the first
// card on plain ALSA), or the sink or card that [Alarm] Device= names. A line is a simple mixer
// element, found by name for each kind of line; its volume control is the
// element's playback volume (capture volume for the microphone).

#include "mixer.h"

namespace hvi {

class AlsaMixer : public Mixer
{
public:
    // 1 when the "default" control device can be opened, else 0.
    [[nodiscard]] int deviceCount() override;
    [[nodiscard]] std::unique_ptr<MixerDevice> open(int index) override;
    // The card behind the "default" control device; a sound server's (a
    // plug-in's) is named by the server's address too, since each user may
    // have his own.
    [[nodiscard]] QString deviceName(int index) override;
    [[nodiscard]] QList<OutputDevice> outputDevices() override;
};

} // namespace hvi
