/*
 * Walks a RIFF/WAVE file chunk by chunk to find the format and where the samples start, and
 * converts PCM frames to interleaved 16-bit samples. WavFile::open() parses the header from
 * peek(), which does not move the read position, then seeks to the data. read() counts down the
 * data bytes the header announced, so any chunk after the data is never read as samples.
 */
#include "wavfile.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

namespace hvi {

namespace {

// The PCM sub-format of WAVE_FORMAT_EXTENSIBLE: 0x0001 then this GUID tail.
constexpr unsigned char pcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr quint16 formatPcm = 0x0001;
constexpr quint16 formatExtensible = 0xFFFE;

// These read unaligned little-endian values; the caller keeps the pointer within head.
quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

} // namespace

std::optional<WavFormat> parseWavHeader(QByteArrayView head)
{
    const char *d = head.data();
    const qint64 size = head.size();
    // Twelve bytes hold "RIFF", the size and "WAVE"; the RIFF size field is not checked.
    if (size < 12 || QByteArrayView(d, 4) != "RIFF" || QByteArrayView(d + 8, 4) != "WAVE")
        return std::nullopt;
    WavFormat format;
    bool haveFormat = false;
    qint64 at = 12;
    // Each chunk starts with an 8-byte header, a 4-byte id then a 32-bit length; the walk stops
    // when the next header would not fit.
    while (at + 8 <= size) {
        const QByteArrayView id(d + at, 4);
        const qint64 length = u32(d + at + 4);
        const qint64 body = at + 8;
        if (id == "fmt ") {
            // The fmt body must lie wholly inside head. The data chunk's body need not, since only
            // its offset and length are used.
            if (length < 16 || body + length > size)
                return std::nullopt;
            const quint16 tag = u16(d + body);
            format.channels = u16(d + body + 2);
            format.rate = int(u32(d + body + 4));
            format.bytesPerSecond = u32(d + body + 8);
            const int blockAlign = u16(d + body + 12);
            const int bits = u16(d + body + 14);
            bool pcm = tag == formatPcm;
            // An extensible chunk shorter than 40 bytes stays non-PCM.
            if (tag == formatExtensible && length >= 40)
                pcm = u16(d + body + 24) == formatPcm
                      && QByteArrayView(d + body + 26, 14) == QByteArrayView(pcmGuidTail, 14);
            // For example, stereo 16-bit needs a blockAlign of 4, and mono 24-bit needs 3.
            format.pcm = pcm && bits % 8 == 0 && bits >= 8 && bits <= 32 && format.channels >= 1 && format.rate >= 1
                         && blockAlign == format.channels * (bits / 8);
            // bytesPerSecond is kept even for non-PCM, so soundLengthMs can still compute a
            // length.
            format.bytesPerSample = format.pcm ? bits / 8 : 0;
            haveFormat = true;
        } else if (id == "data") {
            // A data chunk before any fmt chunk gives no format.
            if (!haveFormat)
                return std::nullopt;
            format.dataOffset = body;
            format.dataBytes = length;
            return format;
        }
        // Chunks are padded to an even length.
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

void toShortSamples(const WavFormat &format, const char *in, qint64 frames, short *out)
{
    const auto *u = reinterpret_cast<const unsigned char *>(in);
    const qint64 count = frames * format.channels;
    switch (format.bytesPerSample) {
    case 1:
        for (qint64 i = 0; i < count; ++i)
            out[i] = short((int(u[i]) - 0x80) * 256);
        break;
    case 2:
        for (qint64 i = 0; i < count; ++i)
            out[i] = qFromLittleEndian<qint16>(u + 2 * i);
        break;
    default:
        // The top two bytes of a wider sample.
        for (qint64 i = 0; i < count; ++i) {
            // In little-endian order the last two bytes of a sample are its most significant. For
            // a 24-bit sample i = 0, these are bytes 1 and 2.
            const unsigned char *s = u + (i + 1) * format.bytesPerSample - 2;
            out[i] = qint16(quint16(s[0] | (s[1] << 8)));
        }
        break;
    }
}

std::unique_ptr<WavFile> WavFile::open(const QString &path)
{
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<WavFile> wav(new WavFile(path));
    if (!wav->m_file.open(QIODevice::ReadOnly))
        return nullptr;
    const std::optional<WavFormat> format = parseWavHeader(wav->m_file.peek(wavHeaderBytes));
    if (!format || !format->pcm || !wav->m_file.seek(format->dataOffset))
        return nullptr;
    wav->m_format = *format;
    wav->m_left = format->dataBytes;
    return wav;
}

qint64 WavFile::read(short *out, qint64 frames)
{
    const qint64 frameBytes = qint64(m_format.channels) * m_format.bytesPerSample;
    // Only whole frames are asked for; frameBytes is at least 1 because open() accepts only PCM.
    // For example, 1000 bytes left at 4 bytes per frame allows up to 250 frames.
    const qint64 want = std::min(frames, m_left / frameBytes);
    if (want <= 0)
        return 0;
    std::vector<char> bytes(size_t(want * frameBytes));
    const qint64 got = m_file.read(bytes.data(), qint64(bytes.size()));
    if (got <= 0)
        return 0;
    // A partial frame at the end is read but dropped. When whole falls short of want, the file
    // ended early, and the next read() returns 0.
    const qint64 whole = got / frameBytes;
    m_left -= whole * frameBytes;
    if (whole < want)
        m_left = 0; // the file ends before its header says
    toShortSamples(m_format, bytes.data(), whole, out);
    return whole;
}

} // namespace hvi
