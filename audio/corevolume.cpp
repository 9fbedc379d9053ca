#include "corevolume.h"

#include <cmath>

namespace hvi {

namespace {

// These ids are reused as control ids, so volumeOf resolves both lines and controls.
constexpr MixerLineId speakersLine = 0;
constexpr MixerLineId sessionLine = 1;
constexpr float fullScalar = 1.0f;
// A level read back this close to the one written was written: a driver's
// own volume steps may round it (hardware with 0.5 dB steps moves a level by
// well under one per cent).
constexpr int readBackSlack = 655;

quint16 scalarToLevel(float scalar)
{
    // Examples: 0.5 gives lround(32767.5) = 32768; NaN fails the comparison and gives 0; 1.2 is
    // clamped to 65535.
    if (!(scalar > 0.0f)) // NaN as well
        return 0;
    if (scalar >= 1.0f)
        return 65535;
    return quint16(std::lround(double(scalar) * 65535.0));
}

float levelToScalar(quint16 level)
{
    // 65535 gives exactly 1.0 and 0 gives 0.0, so the ends map back without loss.
    return float(double(level) / 65535.0);
}

bool failed(HResult code)
{
    // Failure is the sign bit, so S_FALSE (1) counts as success.
    return code < 0;
}

class CoreAudioDevice : public MixerDevice
{
public:
    explicit CoreAudioDevice(OpenedEndpoint endpoint)
        : m_endpoint(std::move(endpoint))
    {
    }

    QString lastRefusal() const override { return m_refusal; }

    std::optional<MixerLineId> line(MixerLineKind kind) override
    {
        // Speakers always exist on an open device, because open requires the master volume.
        // WaveOut exists only when the session volume was obtained.
        switch (kind) {
        case MixerLineKind::Speakers:
            return speakersLine;
        case MixerLineKind::WaveOut:
            if (m_endpoint.session)
                return sessionLine;
            break;
        case MixerLineKind::Microphone:
        case MixerLineKind::Synthesizer:
            break;
        }
        return std::nullopt;
    }

    std::optional<MixerControlId> volumeControl(MixerLineId line) override
    {
        // Each line's single control carries the line's own id.
        if (!volumeOf(line))
            return std::nullopt;
        return MixerControlId(line);
    }

    std::optional<quint16> volume(MixerControlId control) override
    {
        EndpointVolume *v = volumeOf(control);
        if (!v)
            return std::nullopt;
        float scalar = 0;
        const HResult code = v->level(&scalar);
        if (failed(code)) {
            refuse(call(control, "GetMasterVolumeLevelScalar", "GetMasterVolume"), code);
            return std::nullopt;
        }
        return scalarToLevel(scalar);
    }

    bool setVolume(MixerControlId control, quint16 level) override
    {
        EndpointVolume *v = volumeOf(control);
        if (!v)
            return false;
        // The session first: where the endpoint refuses, the alarm is at
        // least not quietened by the program's own level as well.
        const bool sessionRaised = control == speakersLine && level == 65535 ? raiseSession() : true;
        const QString setter = call(control, "SetMasterVolumeLevelScalar", "SetMasterVolume");
        const HResult code = v->setLevel(levelToScalar(level));
        if (failed(code)) {
            refuse(setter, code);
            return false;
        }
        float scalar = 0;
        const HResult read = v->level(&scalar);
        if (failed(read)) {
            refuse(call(control, "GetMasterVolumeLevelScalar", "GetMasterVolume"), read);
            return false;
        }
        const quint16 now = scalarToLevel(scalar);
        // Example: writing 65535 and reading 0.995 gives 65207, a difference of 328, which is
        // accepted because it is within the 655 slack (about 1% of 65535). Reading 0.98 gives
        // 64224, a difference of 1311, which is refused.
        if (std::abs(int(now) - int(level)) > readBackSlack) {
            // Passes the setter's own success code, so the message shows that the call succeeded
            // and the level read back alongside it.
            refuse(setter, code, QStringLiteral("level %1 read back").arg(now));
            return false;
        }
        return sessionRaised;
    }

    std::optional<bool> playbackSwitch(MixerLineId line) override
    {
        EndpointVolume *v = volumeOf(line);
        if (!v)
            return std::nullopt;
        bool muted = false;
        const HResult code = v->muted(&muted);
        if (failed(code)) {
            refuse(call(line, "GetMute", "GetMute"), code);
            return std::nullopt;
        }
        // The mixer's playback switch means "sounding", the inverse of mute.
        return !muted;
    }

    bool setPlaybackSwitch(MixerLineId line, bool on) override
    {
        EndpointVolume *v = volumeOf(line);
        if (!v)
            return false;
        // Switching the loudspeakers on also unmutes and raises the session. The endpoint is still
        // written when the session fails, and the two results are combined.
        const bool sessionRaised = line == speakersLine && on ? raiseSession() : true;
        return writeMute(*v, call(line, "SetMute", "SetMute"), call(line, "GetMute", "GetMute"), !on) && sessionRaised;
    }

private:
    EndpointVolume *volumeOf(MixerLineId line) const
    {
        if (line == speakersLine)
            return m_endpoint.master.get();
        if (line == sessionLine)
            return m_endpoint.session.get();
        return nullptr;
    }

    static QString call(MixerLineId line, const char *endpointCall, const char *sessionCall)
    {
        // The same id names the call on whichever interface backs the line, for refusal messages.
        return line == speakersLine ? QStringLiteral("IAudioEndpointVolume::") + QLatin1String(endpointCall)
                                    : QStringLiteral("ISimpleAudioVolume::") + QLatin1String(sessionCall);
    }

    // Sets the mute and reads it back. SetMute answers S_FALSE when the mute
    // already stood so; only what is read back tells.
    bool writeMute(EndpointVolume &v, const QString &setter, const QString &getter, bool muted)
    {
        const HResult code = v.setMuted(muted);
        if (failed(code)) {
            refuse(setter, code);
            return false;
        }
        bool now = !muted;
        const HResult read = v.muted(&now);
        if (failed(read)) {
            refuse(getter, read);
            return false;
        }
        // A write that reported success but left the mute unchanged is refused with the setter's
        // success code and what was read back.
        if (now != muted) {
            refuse(setter, code, muted ? QStringLiteral("still sounding") : QStringLiteral("still muted"));
            return false;
        }
        return true;
    }

    // The program's own session at full and unmuted, for the alarm.
    bool raiseSession()
    {
        EndpointVolume *s = m_endpoint.session.get();
        if (!s) {
            // Reports the call and code recorded when the session could not be obtained at open.
            refuse(m_endpoint.sessionCall, m_endpoint.sessionCode);
            return false;
        }
        const HResult code = s->setLevel(fullScalar);
        if (failed(code)) {
            refuse(QStringLiteral("ISimpleAudioVolume::SetMasterVolume"), code);
            return false;
        }
        return writeMute(*s, QStringLiteral("ISimpleAudioVolume::SetMute"), QStringLiteral("ISimpleAudioVolume::GetMute"),
                         false);
    }

    void refuse(const QString &call, HResult code, const QString &detail = QString())
    {
        // Each refusal replaces the previous one, for example "IAudioEndpointVolume::SetMute:
        // E_FAIL (0x80004005)".
        m_refusal = call + QStringLiteral(": ") + hresultText(code);
        if (!detail.isEmpty())
            m_refusal += QStringLiteral(", ") + detail;
    }

    OpenedEndpoint m_endpoint;
    QString m_refusal;
};

} // namespace

QString hresultText(HResult code)
{
    struct Named
    {
        HResult code;
        const char *name;
    };
    static constexpr Named names[] = {
        {hresult::ok, "S_OK"},
        {hresult::falseOk, "S_FALSE"},
        {hresult::notImplemented, "E_NOTIMPL"},
        {hresult::fail, "E_FAIL"},
        {hresult::notFound, "E_NOTFOUND"},
        {hresult::deviceInvalidated, "AUDCLNT_E_DEVICE_INVALIDATED"},
        {hresult::classNotRegistered, "REGDB_E_CLASSNOTREG"},
        {HResult(0x80070057u), "E_INVALIDARG"},
        {HResult(0x8007000Eu), "E_OUTOFMEMORY"},
        {HResult(0x80004002u), "E_NOINTERFACE"},
        {HResult(0x80004003u), "E_POINTER"},
        {HResult(0x800401F0u), "CO_E_NOTINITIALIZED"},
        {HResult(0x88890008u), "AUDCLNT_E_UNSUPPORTED_FORMAT"},
        {HResult(0x8889000Au), "AUDCLNT_E_DEVICE_IN_USE"},
        {HResult(0x88890010u), "AUDCLNT_E_SERVICE_NOT_RUNNING"},
    };
    // The cast to quint32 prints negative codes as eight unsigned hex digits, zero-padded, for
    // example S_FALSE as 0x00000001.
    const QString value = QStringLiteral("0x%1").arg(quint32(code), 8, 16, QLatin1Char('0'));
    // A code outside the table returns the value alone.
    for (const Named &n : names) {
        if (n.code == code)
            return QStringLiteral("%1 (%2)").arg(QLatin1String(n.name), value);
    }
    return value;
}

CoreAudioMixer::CoreAudioMixer(std::unique_ptr<CoreAudio> audio)
    : m_audio(std::move(audio))
{
}

int CoreAudioMixer::deviceCount()
{
    // Counting opens the whole endpoint and releases it. The count is 1 only when the master
    // volume could be obtained.
    return open(0) ? 1 : 0;
}

std::unique_ptr<MixerDevice> CoreAudioMixer::open(int index)
{
    // Only index 0 exists. A device opens without the session, but never without the master
    // volume.
    if (index != 0)
        return nullptr;
    OpenedEndpoint endpoint;
    QString failedCall;
    const HResult code = m_audio->openDefaultEndpoint(&endpoint, &failedCall);
    if (failed(code) || !endpoint.master)
        return nullptr;
    return std::make_unique<CoreAudioDevice>(std::move(endpoint));
}

QString CoreAudioMixer::deviceName(int index)
{
    OpenedEndpoint endpoint;
    QString failedCall;
    // Any other index is given notFound, so it falls back to the base name, as does an endpoint
    // that fails to open or has no id.
    const HResult code = index == 0 ? m_audio->openDefaultEndpoint(&endpoint, &failedCall) : hresult::notFound;
    if (failed(code) || endpoint.id.isEmpty())
        return Mixer::deviceName(index);
    return QStringLiteral("coreaudio ") + endpoint.id;
}

} // namespace hvi
