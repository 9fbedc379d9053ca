#pragma once
// The Windows audio mixer (winmm) as the program's mixer, call for call:
// mixerGetNumDevs counts the devices, mixerOpen opens one, mixerGetLineInfoA
// finds a line by its component type, mixerGetLineControlsA finds the line's
// volume control by type, mixerGetControlDetailsA / mixerSetControlDetails
// read or write one unsigned value for all channels, and mixerClose closes
// the device when the MixerDevice is destroyed. Every call is synchronous.
// Since Vista these calls reach only the program's own audio session, not the
// loudspeakers: the platform's mixer is Core Audio's (coreaudio_win.h), and
// this one serves only where Core Audio cannot be had.

#include "mixer.h"

namespace hvi {

class WinmmMixer : public Mixer
{
public:
    [[nodiscard]] int deviceCount() override;
    // The device opened with no callback, no instance data and no flags.
    [[nodiscard]] std::unique_ptr<MixerDevice> open(int index) override;
    // The name the first mixer device gives itself (mixerGetDevCapsW).
    [[nodiscard]] QString deviceName(int index) override;
};

// The mixer component type that a line kind asks for; 0 for a value outside
// the four kinds.
[[nodiscard]] quint32 componentType(MixerLineKind kind);

// The sizes in bytes of the structures the calls exchange, as this build
// lays them out (cbStruct of each): MIXERLINEA, MIXERLINECONTROLSA,
// MIXERCONTROLA, MIXERCONTROLDETAILS, MIXERCONTROLDETAILS_UNSIGNED.
struct WinmmStructSizes
{
    int mixerLine;
    int lineControls;
    int control;
    int controlDetails;
    int detailsUnsigned;
};
[[nodiscard]] WinmmStructSizes winmmStructSizes();

} // namespace hvi
