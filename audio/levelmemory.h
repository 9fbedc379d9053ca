#pragma once
// The loudspeaker level that an alarm raised, remembered outside the
// process, so that neither a crash nor a second desk leaves the loudspeakers
// at full volume.
//
// - In this user's state folder, one file per sound device: written (and
//   synced) before the level is raised, removed once it is back. A start
//   that finds one (the desk crashed, was killed or lost its power in the
//   middle of an alarm) puts that level back before anything else.
// - In a folder every user of the machine sees, one marker per sound device:
//   the level that the first desk to raise it found, and the desks that hold
//   it raised now. A desk that raises a device another still holds never
//   reads the level (it is that desk's full volume): it takes the remembered
//   one. The last desk to let go puts the level back. Markers are read and
//   written under the marker's own lock; a desk that ended without letting
//   go no longer counts.
//
// Without folders (setLevelMemoryFolders not called, as in the tests of
// this layer) nothing is kept and each alarm reads the level it finds.

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace hvi {

// What an alarm has to put back on a device.
struct SavedLevel
{
    QString device;                // the mixer's name of the sound device
    std::optional<quint16> level;  // nothing read: nothing to put back
    bool muted = false;            // the line was muted before the alarm
    QString sound;                 // the alarm that raised it
    QDateTime since;               // when it was raised

    bool operator==(const SavedLevel &other) const = default;
};

// stateFolder: this user's (the event history's folder); sharedFolder: one
// every user of the machine can write into. Either may be empty: not kept
// there.
void setLevelMemoryFolders(const QString &stateFolder, const QString &sharedFolder);
// The shared folder a desk uses: in the system's temporary folder (Linux),
// or the common application data (Windows).
[[nodiscard]] QString defaultSharedLevelFolder();

// Before an alarm raises device: the level to put back afterwards, the one
// remembered by a desk that still holds the device raised, else what
// read() gives (read runs under the device's lock). Kept in this user's
// file and in the marker before the call returns.
[[nodiscard]] SavedLevel rememberBeforeRaising(const QString &device, const QString &sound,
                                               const std::function<SavedLevel()> &read);

// After the alarm: this desk lets go of saved.device. If no other desk holds
// it, putBack(saved) runs under the device's lock (what the marker remembers
// wins over saved). True when nothing is left to do: the level is back, or
// another desk will put it back; false when putBack failed, to be tried
// again.
[[nodiscard]] bool letGoAfterRaising(const SavedLevel &saved, const std::function<bool(const SavedLevel &)> &putBack);

// The levels this user's desks raised and never put back, one per device.
[[nodiscard]] QList<SavedLevel> levelsLeftRaised();
// Puts one of them back as letGoAfterRaising does, with the desk that raised
// it counted as gone; true when nothing is left to do. Its file is removed
// then.
[[nodiscard]] bool restoreLeftRaised(const SavedLevel &saved, const std::function<bool(const SavedLevel &)> &putBack);

} // namespace hvi
