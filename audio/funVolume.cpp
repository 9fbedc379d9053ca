#include "funVolume.h"

#include "dialogs.h"
#include "mixer.h"
#include "soundplayer.h"

#include <QCoreApplication>

namespace hvi {

namespace {

constexpr quint16 fullVolume = 65535;

// The steps that every mixer call shares: count the devices, open the first
// and find the line of kind, then hand both to use. The device stays open
// until use has returned, so that a message use shows appears while the
// device is open; it is closed on every path. A missing line is silent.
template<typename Use>
void withLine(MixerLineKind kind, Use &&use)
{
    Mixer &m = mixer();
    if (m.deviceCount() < 1)
        return;
    const std::unique_ptr<MixerDevice> device = m.open(0);
    if (!device)
        return;
    if (const std::optional<MixerLineId> line = device->line(kind))
        use(*device, *line);
}

// As withLine, then the line's volume control; a line without one shows
// "GetLineInfo Error".
template<typename Use>
void withVolumeControl(MixerLineKind kind, Use &&use)
{
    withLine(kind, [&use](MixerDevice &device, MixerLineId line) {
        const std::optional<MixerControlId> control = device.volumeControl(line);
        if (!control) {
            dialogs().messageBox(QStringLiteral("GetLineInfo Error"));
            return;
        }
        use(device, *control);
    });
}

} // namespace

std::optional<quint16> GetVolume(MixerLineKind kind)
{
    std::optional<quint16> level;
    withVolumeControl(kind, [&](MixerDevice &device, MixerControlId control) {
        level = device.volume(control);
        if (!level)
            dialogs().messageBox(QStringLiteral("GetControlDetails Error"));
    });
    return level;
}

void SetVolume(MixerLineKind kind, quint16 level)
{
    withVolumeControl(kind, [&](MixerDevice &device, MixerControlId control) {
        if (!device.setVolume(control, level))
            dialogs().messageBox(QStringLiteral("SetControlDetails Error"));
    });
}

std::optional<bool> GetPlaybackSwitch(MixerLineKind kind)
{
    std::optional<bool> on;
    withLine(kind, [&](MixerDevice &device, MixerLineId line) { on = device.playbackSwitch(line); });
    return on;
}

void SetPlaybackSwitch(MixerLineKind kind, bool on)
{
    withLine(kind, [&](MixerDevice &device, MixerLineId line) { (void)device.setPlaybackSwitch(line, on); });
}

QString soundPath(const QString &soundName)
{
    // The executable's directory, never the working directory.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + soundName;
}

void PlayAlarm(const QString &soundName)
{
    const MixerLineKind speakers = MixerLineKind::Speakers;
    const std::optional<quint16> savedLevel = GetVolume(speakers);
    // A muted line stays silent at any level, so it is switched on for the
    // sound and muted again afterwards.
    const bool wasMuted = GetPlaybackSwitch(speakers) == false;

    SetVolume(speakers, fullVolume);
    if (wasMuted)
        SetPlaybackSwitch(speakers, true);

    soundPlayer().stop();
    (void)soundPlayer().play(soundPath(soundName));

    // Nothing was read, so there is nothing to put back; writing a made-up
    // level instead would leave the loudspeakers wrong.
    if (savedLevel)
        SetVolume(speakers, *savedLevel);
    if (wasMuted)
        SetPlaybackSwitch(speakers, false);
}

} // namespace hvi
