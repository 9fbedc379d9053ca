#pragma once
// The output device the alarm plays on and raises: by default the system's
// default output, or the one the settings name ([Alarm] Device=), so that a
// headset made the default device does not take the alarm out of the room.
// The player and the mixer of a back-end both ask for it, so the sound and
// the level always go to the same device.

#include <QList>
#include <QString>

#include <optional>

namespace hvi {

// One output device as the system shows it.
struct OutputDevice
{
    QString name;        // the system's own name: a sink name, a card id
    QString description; // what its volume control shows
    bool isDefault = false;
};

// [Alarm] Device= as read from the settings; empty: the default output.
void setAlarmDeviceSetting(const QString &setting);
[[nodiscard]] QString alarmDeviceSetting();

// The device among devices that setting names: one whose name or
// description is the setting (case aside), else the first that contains it;
// for an empty setting the default one. Empty when nothing matches (or, for
// an empty setting, when no device is marked default).
[[nodiscard]] std::optional<OutputDevice> chooseOutputDevice(const QList<OutputDevice> &devices,
                                                             const QString &setting);

// "name (description)", or the name alone where they are the same.
[[nodiscard]] QString outputDeviceLabel(const OutputDevice &device);

} // namespace hvi
