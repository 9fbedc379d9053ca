#include "soundbound.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace hvi {

std::optional<int> soundLengthMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    quint32 byteRate = 0;
    // The chunks after the header: "fmt " gives the bytes per second, "data"
    // the size of the samples; others are skipped.
    for (;;) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return std::nullopt;
        const quint32 size = qFromLittleEndian<quint32>(head.constData() + 4);
        if (head.startsWith("fmt ")) {
            const QByteArray format = file.read(qint64(size) + (size & 1));
            if (format.size() < 16)
                return std::nullopt;
            byteRate = qFromLittleEndian<quint32>(format.constData() + 8);
        } else if (head.startsWith("data")) {
            if (byteRate == 0)
                return std::nullopt;
            // An hour at most: no alarm is longer, and a broken header must
            // not make the bound endless.
            return int(std::min<qint64>(qint64(size) * 1000 / byteRate, 3600 * 1000));
        } else if (!file.seek(file.pos() + qint64(size) + (size & 1))) {
            return std::nullopt;
        }
    }
}

int soundBoundMs(const QString &path)
{
    return soundLengthMs(path).value_or(unknownSoundMs) + soundMarginMs;
}

} // namespace hvi
