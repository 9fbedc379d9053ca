#pragma once
// Where ALSA's player and mixer reach the alarm's output device: ALSA's
// "default" PCM and control device for the system's default output, or the
// sound server's sink ("pulse:DEVICE=<sink>") or the card ("sysdefault:" and
// "hw:CARD=<id>") that [Alarm] Device= names. Both ask here, so the sound
// and the level go to the same device.

#include "outputdevice.h"

#include <QByteArray>
#include <QList>

namespace hvi {

struct AlsaOutput
{
    QByteArray pcm = "default";
    QByteArray ctl = "default";
    // The device chosen by the setting; empty for the default output (also
    // when the setting matches nothing: that is logged once).
    std::optional<OutputDevice> chosen;
};

// The sound server's sinks when one answers, else ALSA's cards.
[[nodiscard]] QList<OutputDevice> alsaOutputDevices();

// The output of alarmDeviceSetting(), looked up again at most every few
// seconds (a headset comes and goes).
[[nodiscard]] AlsaOutput alsaAlarmOutput();

} // namespace hvi
