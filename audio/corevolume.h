#pragma once
// The Windows loudspeakers as the mixer sees them, through Core Audio. Since
// Vista the legacy winmm mixer only changes the calling program's own audio
// session; the level and mute that the volume icon shows belong to the audio
// endpoint. So the alarm's device 0 is the default render endpoint (the one
// PlaySound plays on): its loudspeaker line is the endpoint's master volume
// and mute (IAudioEndpointVolume), and its wave output line is this program's
// own session on that endpoint (ISimpleAudioVolume).
//
// The COM calls sit behind EndpointVolume and CoreAudio below, with the
// HRESULT each returns, so that the mapping onto the mixer (levels, read
// back, the call that refused) runs the same with a test's stand-in on any
// system. The real ones are in coreaudio_win.cpp.

#include "mixer.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace hvi {

// An HRESULT: negative is a failure; S_OK and S_FALSE both succeed.
using HResult = qint32;

namespace hresult {
inline constexpr HResult ok = 0;
inline constexpr HResult falseOk = 1; // S_FALSE
inline constexpr HResult notImplemented = HResult(0x80004001u);
inline constexpr HResult fail = HResult(0x80004005u);
inline constexpr HResult notFound = HResult(0x80070490u); // E_NOTFOUND
inline constexpr HResult deviceInvalidated = HResult(0x88890004u);
inline constexpr HResult classNotRegistered = HResult(0x80040154u);
} // namespace hresult

// The code as the SDK names it where it is one the volume calls return, with
// its value: "E_NOTIMPL (0x80004001)", else only the value.
[[nodiscard]] QString hresultText(HResult code);

// One volume of the endpoint: its master volume (IAudioEndpointVolume) or
// this program's session (ISimpleAudioVolume). Levels are scalars 0..1.
class EndpointVolume
{
public:
    virtual ~EndpointVolume() = default;
    [[nodiscard]] virtual HResult level(float *scalar) = 0;
    [[nodiscard]] virtual HResult setLevel(float scalar) = 0;
    [[nodiscard]] virtual HResult muted(bool *muted) = 0;
    [[nodiscard]] virtual HResult setMuted(bool muted) = 0;
};

// The alarm's endpoint, opened: destroying it releases every interface.
struct OpenedEndpoint
{
    // What tells the endpoint from the machine's others (IMMDevice::GetId).
    QString id;
    std::unique_ptr<EndpointVolume> master;
    // Empty when the session's volume could not be had; then sessionCall
    // and sessionCode say which call refused it.
    std::unique_ptr<EndpointVolume> session;
    QString sessionCall;
    HResult sessionCode = hresult::ok;
};

class CoreAudio
{
public:
    virtual ~CoreAudio() = default;
    // Opens the default render endpoint of the console role with its master
    // volume, and this program's session on it. On failure *failedCall names
    // the call that failed (its code is the result).
    [[nodiscard]] virtual HResult openDefaultEndpoint(OpenedEndpoint *out, QString *failedCall) = 0;
};

// The mixer over Core Audio: one device (index 0, the default endpoint),
// opened per call. Lines: Speakers is the endpoint's master volume and mute,
// WaveOut the program's session; the others do not exist. One control per
// line, with the line's id. Raising the loudspeakers to full also puts the
// program's session at full and unmuted, so that a level the operator once
// gave the program in the volume mixer never quietens an alarm; the session
// is not put back (the program sounds nothing but alarms). A level or switch
// written is read back: a write that answers success and changes nothing is
// refused as well. A device's lastRefusal() names the call and its code.
class CoreAudioMixer : public Mixer
{
public:
    explicit CoreAudioMixer(std::unique_ptr<CoreAudio> audio);

    int deviceCount() override;
    std::unique_ptr<MixerDevice> open(int index) override;
    // "coreaudio " and the endpoint's id.
    QString deviceName(int index) override;

private:
    std::unique_ptr<CoreAudio> m_audio;
};

} // namespace hvi
