#include "soundbound.h"

#include "wavfile.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

namespace hvi {

std::optional<int> soundLengthMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Mapped rather than read: only the header's pages are touched, however
    // far into the file the data chunk starts.
    const qint64 size = file.size();
    const uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    QByteArray head;
    if (!mapped)
        head = file.read(wavHeaderBytes);
    const std::optional<WavFormat> format =
        parseWavHeader(mapped ? QByteArrayView(mapped, size) : QByteArrayView(head));
    if (!format || format->bytesPerSecond <= 0)
        return std::nullopt;
    // An hour at most: no alarm is longer, and a broken header must not make
    // the bound endless.
    return int(std::min<qint64>(format->dataBytes * 1000 / format->bytesPerSecond, 3600 * 1000));
}

int soundBoundMs(const QString &path)
{
    return soundLengthMs(path).value_or(unknownSoundMs) + soundMarginMs;
}

} // namespace hvi
