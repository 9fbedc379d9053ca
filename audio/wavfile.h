#pragma once
// The alarm sounds are plain PCM WAV files, read here without a general
// decoder: start-up then loads no codec library, and an alarm loads none
// either. The same header parser gives a sound's length (soundbound.h), on
// every platform. Other files (the desktop's default sounds are Ogg Vorbis, and an
// operator may put any WAV in place of an alarm) go to libsndfile, which the
// player loads at their first need.
//
// The header is parsed apart from the file, so that it can be tested
// without one; samples come out as 16-bit, converted as libsndfile converts
// them (the top 16 bits of wider samples, 8-bit ones re-centred and shifted).

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace hvi {

// Enough for the header of any WAV file a sound editor writes.
inline constexpr qint64 wavHeaderBytes = 64 * 1024;

struct WavFormat
{
    // Integer PCM samples, which WavFile reads; anything else (floating-point
    // samples, A-law, ADPCM) is left to a general decoder.
    bool pcm = false;
    int channels = 0;
    int rate = 0;          // frames per second
    int bytesPerSample = 0; // PCM: 1, 2, 3 or 4: unsigned 8-bit, or signed little-endian integers
    qint64 bytesPerSecond = 0; // as the header says, in any encoding
    qint64 dataOffset = 0; // where the samples start in the file
    qint64 dataBytes = 0;  // how many bytes of samples the header announces
};

// The format of a RIFF/WAVE file, from its first bytes (up to the start of
// the "data" chunk's samples); empty for anything else (another container, a
// header cut short or without a format chunk before its data).
[[nodiscard]] std::optional<WavFormat> parseWavHeader(QByteArrayView head);

// Converts frames frames of format's samples from in to 16-bit samples in out.
void toShortSamples(const WavFormat &format, const char *in, qint64 frames, short *out);

// A PCM WAV file, read frame by frame.
class WavFile
{
public:
    // Opens path; null when it is not a PCM WAV file that can be read.
    [[nodiscard]] static std::unique_ptr<WavFile> open(const QString &path);

    [[nodiscard]] const WavFormat &format() const { return m_format; }
    // Reads up to frames frames as 16-bit samples, interleaved; the number of
    // frames read, 0 at the end (also of a file shorter than its header says).
    qint64 read(short *out, qint64 frames);

private:
    explicit WavFile(const QString &path) : m_file(path) {}

    QFile m_file;
    WavFormat m_format;
    qint64 m_left = 0;
};

} // namespace hvi
