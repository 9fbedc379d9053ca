/*
 * Keeps the alarm device setting under a mutex and picks the device it names, by exact name or
 * description first, then by substring.
 */
#include "outputdevice.h"

#include <QMutex>

namespace hvi {

namespace {

QMutex settingLock;
QString &setting()
{
    static QString s;
    return s;
}

} // namespace

void setAlarmDeviceSetting(const QString &value)
{
    const QMutexLocker lock(&settingLock);
    // Stored trimmed, so a setting of only spaces means the default output.
    setting() = value.trimmed();
}

QString alarmDeviceSetting()
{
    const QMutexLocker lock(&settingLock);
    return setting();
}

std::optional<OutputDevice> chooseOutputDevice(const QList<OutputDevice> &devices, const QString &wanted)
{
    const QString w = wanted.trimmed();
    // An empty setting takes the first device marked default; none marked gives empty.
    if (w.isEmpty()) {
        for (const OutputDevice &d : devices) {
            if (d.isDefault)
                return d;
        }
        return std::nullopt;
    }
    // All exact matches are tried before any substring match, so a setting of hw:1 picks a device
    // named hw:1 even when hw:10 comes earlier.
    for (const OutputDevice &d : devices) {
        if (d.name.compare(w, Qt::CaseInsensitive) == 0 || d.description.compare(w, Qt::CaseInsensitive) == 0)
            return d;
    }
    for (const OutputDevice &d : devices) {
        if (d.name.contains(w, Qt::CaseInsensitive) || d.description.contains(w, Qt::CaseInsensitive))
            return d;
    }
    return std::nullopt;
}

QString outputDeviceLabel(const OutputDevice &device)
{
    if (device.description.isEmpty() || device.description == device.name)
        return device.name;
    return QStringLiteral("%1 (%2)").arg(device.name, device.description);
}

} // namespace hvi
