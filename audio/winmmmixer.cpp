/*
 * Presents the Windows winmm mixer through the program's Mixer and MixerDevice interfaces.
 * WinmmMixer counts and names the devices and opens one as a WinmmMixerDevice, which owns the
 * HMIXER handle until it is destroyed. Every device query follows the same chain: a line is found
 * by its component type, a control by its type on that line, and the control's value is then read
 * or written through one MIXERCONTROLDETAILS built by detailsFor. The playback switch is derived
 * from the line's mute control, with its value inverted.
 */
#include "winmmmixer.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

namespace hvi {

namespace {

// Holds the one open handle; every call passes it as the mixer object, and the destructor closes
// it.
class WinmmMixerDevice : public MixerDevice
{
public:
    explicit WinmmMixerDevice(HMIXER handle)
        : m_handle(handle)
    {
    }
    // The result of mixerClose is of no use to anyone.
    ~WinmmMixerDevice() override { (void)mixerClose(m_handle); }
    // A copy would close the same handle a second time.
    WinmmMixerDevice(const WinmmMixerDevice &) = delete;
    WinmmMixerDevice &operator=(const WinmmMixerDevice &) = delete;

    std::optional<MixerLineId> line(MixerLineKind kind) override
    {
        // A kind outside the four known ones maps to 0, so it yields no line without calling the
        // driver.
        const DWORD type = componentType(kind);
        if (type == 0)
            return std::nullopt;
        // Only cbStruct and the component type are inputs; the rest is
        // cleared so that no stale bytes reach the driver.
        MIXERLINEA line{};
        line.cbStruct = sizeof line;
        line.dwComponentType = type;
        if (mixerGetLineInfoA(object(), &line, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
            return std::nullopt;
        // dwLineID is an output, filled by the driver on success.
        return MixerLineId(line.dwLineID);
    }

    std::optional<MixerControlId> volumeControl(MixerLineId line) override
    {
        return controlOfType(line, MIXERCONTROL_CONTROLTYPE_VOLUME);
    }

    std::optional<quint16> volume(MixerControlId control) override
    {
        MIXERCONTROLDETAILS_UNSIGNED value{};
        // value lives on this stack frame, and details only points at it, so both must be used
        // within this call.
        MIXERCONTROLDETAILS details = detailsFor(control, &value, sizeof value);
        if (mixerGetControlDetailsA(object(), &details, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR)
            return std::nullopt;
        // The level is the low 16 bits: 65536 reads as 0.
        return quint16(value.dwValue & 0xffffu);
    }

    bool setVolume(MixerControlId control, quint16 level) override
    {
        MIXERCONTROLDETAILS_UNSIGNED value{};
        value.dwValue = level; // widened with zeros, whatever the control's maximum
        MIXERCONTROLDETAILS details = detailsFor(control, &value, sizeof value);
        return mixerSetControlDetails(object(), &details, MIXER_SETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR;
    }

    // The line's mute control: the line sounds while it is not muted.
    std::optional<bool> playbackSwitch(MixerLineId line) override
    {
        const std::optional<MixerControlId> mute = controlOfType(line, MIXERCONTROL_CONTROLTYPE_MUTE);
        if (!mute)
            return std::nullopt;
        MIXERCONTROLDETAILS_BOOLEAN value{};
        MIXERCONTROLDETAILS details = detailsFor(*mute, &value, sizeof value);
        if (mixerGetControlDetailsA(object(), &details, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR)
            return std::nullopt;
        // The mute flag is inverted: fValue 1 (muted) gives false, and 0 gives true.
        return value.fValue == 0;
    }

    bool setPlaybackSwitch(MixerLineId line, bool on) override
    {
        const std::optional<MixerControlId> mute = controlOfType(line, MIXERCONTROL_CONTROLTYPE_MUTE);
        if (!mute)
            return false;
        MIXERCONTROLDETAILS_BOOLEAN value{};
        // on true writes 0 (not muted), and on false writes 1.
        value.fValue = on ? 0 : 1;
        MIXERCONTROLDETAILS details = detailsFor(*mute, &value, sizeof value);
        return mixerSetControlDetails(object(), &details, MIXER_SETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR;
    }

private:
    HMIXEROBJ object() const { return reinterpret_cast<HMIXEROBJ>(m_handle); }

    // Asks for exactly one control of the given type; a line with no such control makes the call
    // fail, and the result is then nothing.
    std::optional<MixerControlId> controlOfType(MixerLineId line, DWORD type)
    {
        MIXERCONTROLA control{};
        MIXERLINECONTROLSA controls;
        ZeroMemory(&controls, sizeof controls);
        controls.cbStruct = sizeof controls;
        controls.dwLineID = line;
        controls.dwControlType = type;
        // One entry, matching the single MIXERCONTROLA buffer that pamxctrl points at.
        controls.cControls = 1;
        controls.cbmxctrl = sizeof control;
        controls.pamxctrl = &control;
        if (mixerGetLineControlsA(object(), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) != MMSYSERR_NOERROR)
            return std::nullopt;
        return MixerControlId(control.dwControlID);
    }

    // One value for all channels (cChannels 1), no multiple items.
    static MIXERCONTROLDETAILS detailsFor(MixerControlId control, void *value, DWORD size)
    {
        MIXERCONTROLDETAILS details;
        ZeroMemory(&details, sizeof details);
        details.cbStruct = sizeof details;
        details.dwControlID = control;
        details.cChannels = 1;
        details.cMultipleItems = 0;
        // The size of one value structure, since only one channel and no multiple items are asked
        // for.
        details.cbDetails = size;
        details.paDetails = value;
        return details;
    }

    HMIXER m_handle;
};

} // namespace

quint32 componentType(MixerLineKind kind)
{
    switch (kind) {
    case MixerLineKind::Speakers:
        return MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    case MixerLineKind::Microphone:
        return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    case MixerLineKind::WaveOut:
        return MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    case MixerLineKind::Synthesizer:
        return MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER;
    }
    // Reached only by a value outside the enumerators, for example a cast integer.
    return 0;
}

WinmmStructSizes winmmStructSizes()
{
    return {int(sizeof(MIXERLINEA)), int(sizeof(MIXERLINECONTROLSA)), int(sizeof(MIXERCONTROLA)),
            int(sizeof(MIXERCONTROLDETAILS)), int(sizeof(MIXERCONTROLDETAILS_UNSIGNED))};
}

int WinmmMixer::deviceCount()
{
    return int(mixerGetNumDevs());
}

QString WinmmMixer::deviceName(int index)
{
    // The device's own name, the same for every user of the machine.
    MIXERCAPSW caps{};
    // A negative index is rejected before the conversion to UINT_PTR; otherwise, for example, -1
    // would become a huge device id. The name then comes from the base class instead.
    if (index < 0 || mixerGetDevCapsW(UINT_PTR(index), &caps, sizeof caps) != MMSYSERR_NOERROR)
        return Mixer::deviceName(index);
    return QStringLiteral("winmm ") + QString::fromWCharArray(caps.szPname);
}

std::unique_ptr<MixerDevice> WinmmMixer::open(int index)
{
    if (index < 0)
        return nullptr;
    HMIXER handle = nullptr;
    // The handle is set only on success, so a failure leaves nothing to close and no device is
    // made.
    if (mixerOpen(&handle, UINT(index), 0, 0, 0) != MMSYSERR_NOERROR)
        return nullptr;
    // The device now owns the handle, and destroying it closes the handle.
    return std::make_unique<WinmmMixerDevice>(handle);
}

} // namespace hvi
