#pragma once
// Core Audio's COM calls behind CoreAudio (corevolume.h), and the Windows
// build's mixer: Core Audio's, or the legacy winmm mixer where Core Audio
// cannot be had (no MMDeviceEnumerator registered, as before Vista).
//
// COM is initialised on each thread that makes a call, once, as a
// multithreaded apartment (the mixer's thread, audiothreads.h); a thread
// that already entered another apartment keeps it, and the calls still work
// there.

#include "corevolume.h"

#include <mutex>

namespace hvi {

// The real endpoint: IMMDeviceEnumerator::GetDefaultAudioEndpoint(eRender,
// eConsole), IMMDevice::Activate for IAudioEndpointVolume and for
// IAudioSessionManager, and GetSimpleAudioVolume of this program's default
// session on it.
[[nodiscard]] std::unique_ptr<CoreAudio> windowsCoreAudio();

// Whether the device enumerator can be created on this machine.
[[nodiscard]] bool coreAudioAvailable();

// The Windows build's platform mixer. It chooses once, at its first call,
// and keeps that back-end for the rest of the run, so that the steps of one
// volume call always reach the same one.
class WindowsMixer : public Mixer
{
public:
    int deviceCount() override { return chosen().deviceCount(); }
    std::unique_ptr<MixerDevice> open(int index) override { return chosen().open(index); }
    QString deviceName(int index) override { return chosen().deviceName(index); }

    // True when Core Audio serves the calls, false with winmm.
    [[nodiscard]] bool usesCoreAudio();

private:
    Mixer &chosen();

    std::once_flag m_once;
    std::unique_ptr<Mixer> m_mixer;
    bool m_coreAudio = false;
};

} // namespace hvi
