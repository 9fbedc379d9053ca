#pragma once
// The audio mixer, cut into the steps that a volume call takes (count the
// devices, open one, find a line, find its volume control, read or write one
// value, close). The volume functions own the order of the steps and the
// messages; a Mixer only carries them out, so a test can put in a device that
// fails at the step it chooses. Each value is one level for all channels of
// the line. The calls simply do their step on the thread that makes them:
// the volume functions make them on the mixer's thread, one after the other,
// each with a limit (audiothreads.h).

#include "mixerlinekind.h"
#include "outputdevice.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace hvi {

using MixerLineId = quint32;
using MixerControlId = quint32;

// One open mixer device; destroying it closes the device.
class MixerDevice
{
public:
    virtual ~MixerDevice() = default;

    // The line of that kind, if the device has one.
    [[nodiscard]] virtual std::optional<MixerLineId> line(MixerLineKind kind) = 0;
    // The line's volume control, if it has one.
    [[nodiscard]] virtual std::optional<MixerControlId> volumeControl(MixerLineId line) = 0;
    // The control's level, 0..65535 spread over the control's own range.
    [[nodiscard]] virtual std::optional<quint16> volume(MixerControlId control) = 0;
    [[nodiscard]] virtual bool setVolume(MixerControlId control, quint16 level) = 0;

    // The line's playback switch: true when the line sounds, false when it is
    // muted; empty when the line has no such switch or it cannot be read.
    [[nodiscard]] virtual std::optional<bool> playbackSwitch(MixerLineId line) = 0;
    [[nodiscard]] virtual bool setPlaybackSwitch(MixerLineId line, bool on) = 0;

    // What refused the last write that failed: the platform's call and its
    // code ("snd_mixer_selem_set_playback_volume_all: -5 (...)",
    // "IAudioEndpointVolume::SetMasterVolumeLevelScalar: E_NOTIMPL
    // (0x80004001)"); empty when the back-end cannot say.
    [[nodiscard]] virtual QString lastRefusal() const { return {}; }
};

class Mixer
{
public:
    virtual ~Mixer() = default;
    // How many mixer devices there are.
    [[nodiscard]] virtual int deviceCount() = 0;
    // Opens device number index; nullptr when it cannot be opened.
    [[nodiscard]] virtual std::unique_ptr<MixerDevice> open(int index) = 0;
    // What tells device index from the machine's other sound devices, the
    // same for every program and user that reaches that device; the level
    // an alarm raised is remembered under it (levelmemory.h).
    [[nodiscard]] virtual QString deviceName(int index) { return QStringLiteral("mixer %1").arg(index); }
    // The system's output devices, the default one marked; device 0 is the
    // one of them that alarmDeviceSetting() chooses (outputdevice.h). Empty
    // where the back-end cannot list them: device 0 is then the default.
    [[nodiscard]] virtual QList<OutputDevice> outputDevices() { return {}; }
};

// The platform's mixer: ALSA's, or on Windows Core Audio's (winmm's where
// Core Audio cannot be had); the back-end that the build compiles defines it.
[[nodiscard]] std::unique_ptr<Mixer> platformMixer();

// The mixer in force: the platform's unless a test installed its own.
Mixer &mixer();
// Installs m (not owned); nullptr restores the platform's mixer.
void setMixer(Mixer *m);

} // namespace hvi
