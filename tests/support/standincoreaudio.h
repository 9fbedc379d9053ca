#pragma once
// A stand-in for Core Audio's endpoint and session volumes behind the Core
// Audio mixer (corevolume.h): one default endpoint whose master level and
// mute, and whose session's level and mute, a test sets and reads. It can
// refuse as real systems do (Wine 8.0: SetMasterVolumeLevelScalar answers
// E_NOTIMPL, SetMute S_FALSE and changes nothing) and lose its device in the
// middle of a call sequence (every interface opened before then answers
// AUDCLNT_E_DEVICE_INVALIDATED, and no default endpoint is left). The state
// is shared, so a test keeps it while the mixer owns the CoreAudio.

#include "corevolume.h"
#include "mixer.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace hvi {

struct StandInVolumeState
{
    float level = 1.0f;
    bool muted = false;
    // What a setter answers instead of S_OK; one that answers S_FALSE or a
    // failure changes nothing.
    HResult setLevelAnswer = hresult::ok;
    HResult setMutedAnswer = hresult::ok;
};

struct StandInCoreAudioState
{
    std::mutex mutex;
    QString id = QStringLiteral("{0.0.0.00000000}.{5e6f1c2a-0000-4000-8000-00000000a1a1}");
    StandInVolumeState master;
    StandInVolumeState session;
    // Set: the device is gone. Bumped generation: interfaces opened before
    // answer AUDCLNT_E_DEVICE_INVALIDATED.
    bool gone = false;
    int generation = 0;
    // "setLevel", "setMuted", "level", "muted", with "session " before the
    // session's, as each call is made; goneAt is asked first and makes the
    // device go when it returns true.
    QStringList calls;
    std::function<bool(const QString &call)> goneAt;

    void goAway()
    {
        gone = true;
        ++generation;
    }
};

class StandInCoreAudio : public CoreAudio
{
public:
    explicit StandInCoreAudio(std::shared_ptr<StandInCoreAudioState> state) : m_state(std::move(state)) {}

    HResult openDefaultEndpoint(OpenedEndpoint *out, QString *failedCall) override
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->gone) {
            *failedCall = QStringLiteral("IMMDeviceEnumerator::GetDefaultAudioEndpoint");
            return hresult::notFound;
        }
        out->id = m_state->id;
        out->master = std::make_unique<Volume>(m_state, false);
        out->session = std::make_unique<Volume>(m_state, true);
        return hresult::ok;
    }

private:
    class Volume : public EndpointVolume
    {
    public:
        Volume(std::shared_ptr<StandInCoreAudioState> state, bool session)
            : m_state(std::move(state)), m_session(session), m_generation(m_state->generation)
        {
        }
        HResult level(float *scalar) override
        {
            return answer(QStringLiteral("level"), [&](StandInVolumeState &v) {
                *scalar = v.level;
                return hresult::ok;
            });
        }
        HResult setLevel(float scalar) override
        {
            return answer(QStringLiteral("setLevel"), [&](StandInVolumeState &v) {
                if (v.setLevelAnswer == hresult::ok)
                    v.level = scalar;
                return v.setLevelAnswer;
            });
        }
        HResult muted(bool *muted) override
        {
            return answer(QStringLiteral("muted"), [&](StandInVolumeState &v) {
                *muted = v.muted;
                return hresult::ok;
            });
        }
        HResult setMuted(bool muted) override
        {
            return answer(QStringLiteral("setMuted"), [&](StandInVolumeState &v) {
                if (v.setMutedAnswer == hresult::ok)
                    v.muted = muted;
                return v.setMutedAnswer;
            });
        }

    private:
        template<typename Fn>
        HResult answer(const QString &name, Fn fn)
        {
            const std::lock_guard lock(m_state->mutex);
            const QString call = m_session ? QStringLiteral("session ") + name : name;
            m_state->calls.append(call);
            if (m_state->goneAt && m_state->goneAt(call))
                m_state->goAway();
            if (m_state->generation != m_generation)
                return hresult::deviceInvalidated;
            return fn(m_session ? m_state->session : m_state->master);
        }

        std::shared_ptr<StandInCoreAudioState> m_state;
        bool m_session;
        int m_generation;
    };

    std::shared_ptr<StandInCoreAudioState> m_state;
};

// The Core Audio mixer over a stand-in, installed as the mixer while it
// lives.
class StandInCoreAudioMixer
{
public:
    StandInCoreAudioMixer()
        : state(std::make_shared<StandInCoreAudioState>())
        , mixer(std::make_unique<StandInCoreAudio>(state))
    {
        setMixer(&mixer);
    }
    ~StandInCoreAudioMixer() { setMixer(nullptr); }
    StandInCoreAudioMixer(const StandInCoreAudioMixer &) = delete;
    StandInCoreAudioMixer &operator=(const StandInCoreAudioMixer &) = delete;

    std::shared_ptr<StandInCoreAudioState> state;
    CoreAudioMixer mixer;
};

} // namespace hvi
