/*
 * Supplies the real COM objects behind the CoreAudio and EndpointVolume interfaces, and picks the
 * Windows mixer back-end. Each thread that makes a call enters COM once and leaves it when it
 * ends. Com<T> holds one reference per interface, and two adapters turn the endpoint's master
 * volume and the program's session volume into EndpointVolume. openDefaultEndpoint fails without
 * the master volume but only records a missing session. WindowsMixer chooses between
 * CoreAudioMixer and WinmmMixer at its first call.
 */
#include "coreaudio_win.h"

#include "winmmmixer.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

namespace hvi {

namespace {

// Enters COM on this thread at its first call and leaves it when the thread
// ends, where it entered.
struct ComOnThisThread
{
    ComOnThisThread()
    {
        // S_FALSE (COM already entered here as multithreaded) also counts as SUCCEEDED and must be
        // balanced by CoUninitialize like S_OK.
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // RPC_E_CHANGED_MODE: the thread is in a single-threaded apartment
        // already (a window's thread); COM works there as well.
        entered = SUCCEEDED(hr);
    }
    ~ComOnThisThread()
    {
        // A failed entry, such as RPC_E_CHANGED_MODE, must not be balanced, or it would leave the
        // apartment the thread entered elsewhere.
        if (entered)
            CoUninitialize();
    }
    ComOnThisThread(const ComOnThisThread &) = delete;
    ComOnThisThread &operator=(const ComOnThisThread &) = delete;
    bool entered = false;
};

void enterCom()
{
    // thread_local builds this at the thread's first call and destroys it at thread exit, so each
    // thread enters COM at most once.
    thread_local ComOnThisThread com;
    (void)com;
}

// Owns one reference to a COM interface.
template<typename T>
class Com
{
public:
    Com() = default;
    ~Com() { reset(); }
    // The source gives up its pointer, so the reference is released exactly once.
    Com(Com &&other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    Com &operator=(Com &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;

    T *operator->() const { return m_p; }
    // Any reference already held is released before the slot is handed to a call that writes a new
    // pointer, so reusing a Com does not leak.
    T **out()
    {
        reset();
        return &m_p;
    }
    void reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }

private:
    T *m_p = nullptr;
};

class MasterVolume : public EndpointVolume
{
public:
    explicit MasterVolume(Com<IAudioEndpointVolume> v) : m_v(std::move(v)) {}
    HResult level(float *scalar) override { return m_v->GetMasterVolumeLevelScalar(scalar); }
    HResult setLevel(float scalar) override { return m_v->SetMasterVolumeLevelScalar(scalar, nullptr); }
    // value starts FALSE so that *muted is defined even when GetMute fails; callers check hr
    // before trusting it.
    HResult muted(bool *muted) override
    {
        BOOL value = FALSE;
        const HRESULT hr = m_v->GetMute(&value);
        *muted = value != FALSE;
        return hr;
    }
    HResult setMuted(bool muted) override { return m_v->SetMute(muted ? TRUE : FALSE, nullptr); }

private:
    Com<IAudioEndpointVolume> m_v;
};

class SessionVolume : public EndpointVolume
{
public:
    explicit SessionVolume(Com<ISimpleAudioVolume> v) : m_v(std::move(v)) {}
    HResult level(float *scalar) override { return m_v->GetMasterVolume(scalar); }
    HResult setLevel(float scalar) override { return m_v->SetMasterVolume(scalar, nullptr); }
    HResult muted(bool *muted) override
    {
        BOOL value = FALSE;
        const HRESULT hr = m_v->GetMute(&value);
        *muted = value != FALSE;
        return hr;
    }
    HResult setMuted(bool muted) override { return m_v->SetMute(muted ? TRUE : FALSE, nullptr); }

private:
    Com<ISimpleAudioVolume> m_v;
};

HResult createEnumerator(Com<IMMDeviceEnumerator> *enumerator)
{
    // CoCreateInstance needs COM entered on the calling thread, which may be the mixer's thread
    // rather than the window's.
    enterCom();
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                            reinterpret_cast<void **>(enumerator->out()));
}

class WindowsCoreAudio : public CoreAudio
{
public:
    HResult openDefaultEndpoint(OpenedEndpoint *out, QString *failedCall) override
    {
        Com<IMMDeviceEnumerator> enumerator;
        HRESULT hr = createEnumerator(&enumerator);
        if (FAILED(hr)) {
            *failedCall = QStringLiteral("CoCreateInstance(MMDeviceEnumerator)");
            return hr;
        }
        Com<IMMDevice> device;
        hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out());
        if (FAILED(hr)) {
            *failedCall = QStringLiteral("IMMDeviceEnumerator::GetDefaultAudioEndpoint");
            return hr;
        }
        LPWSTR id = nullptr;
        // The id is optional: if GetId fails, out->id stays empty and the open goes on. The string
        // GetId allocates must be freed with CoTaskMemFree.
        if (SUCCEEDED(device->GetId(&id)) && id) {
            out->id = QString::fromWCharArray(id);
            CoTaskMemFree(id);
        }
        Com<IAudioEndpointVolume> master;
        hr = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void **>(master.out()));
        if (FAILED(hr)) {
            *failedCall = QStringLiteral("IMMDevice::Activate(IAudioEndpointVolume)");
            return hr;
        }
        out->master = std::make_unique<MasterVolume>(std::move(master));

        Com<IAudioSessionManager> sessions;
        hr = device->Activate(__uuidof(IAudioSessionManager), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void **>(sessions.out()));
        // A missing session does not fail the open. It returns S_OK with master set and session
        // empty, recording the call and code for raiseSession to report.
        if (FAILED(hr)) {
            out->sessionCall = QStringLiteral("IMMDevice::Activate(IAudioSessionManager)");
            out->sessionCode = hr;
            return S_OK;
        }
        // This program's default session on the endpoint: the one its
        // sounds play in, and the one the volume mixer shows for it.
        Com<ISimpleAudioVolume> simple;
        hr = sessions->GetSimpleAudioVolume(nullptr, 0, simple.out());
        if (FAILED(hr)) {
            out->sessionCall = QStringLiteral("IAudioSessionManager::GetSimpleAudioVolume");
            out->sessionCode = hr;
            return S_OK;
        }
        out->session = std::make_unique<SessionVolume>(std::move(simple));
        return S_OK;
    }
};

} // namespace

std::unique_ptr<CoreAudio> windowsCoreAudio()
{
    return std::make_unique<WindowsCoreAudio>();
}

bool coreAudioAvailable()
{
    // The enumerator is created only as a test and released at once; on a machine without it
    // registered the call fails.
    Com<IMMDeviceEnumerator> enumerator;
    return SUCCEEDED(createEnumerator(&enumerator));
}

Mixer &WindowsMixer::chosen()
{
    // call_once makes the choice once, even with callers on several threads, and keeps the chosen
    // mixer for this object's lifetime.
    std::call_once(m_once, [this] {
        m_coreAudio = coreAudioAvailable();
        if (m_coreAudio)
            m_mixer = std::make_unique<CoreAudioMixer>(windowsCoreAudio());
        else
            m_mixer = std::make_unique<WinmmMixer>();
    });
    return *m_mixer;
}

bool WindowsMixer::usesCoreAudio()
{
    (void)chosen();
    return m_coreAudio;
}

std::unique_ptr<Mixer> platformMixer()
{
    return std::make_unique<WindowsMixer>();
}

} // namespace hvi
