// The WAV reader of the player: every PCM WAV that libsndfile writes, and the
// three alarm sounds, read to the same 16-bit samples libsndfile reads from
// them; what is not a PCM WAV file is left to libsndfile. No sound device is
// needed.

#include "wavfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

using namespace hvi;

namespace {

// The samples libsndfile reads from path, interleaved; empty when it cannot.
std::vector<short> decodedByLibsndfile(const QString &path, int *channels = nullptr, int *rate = nullptr)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<short> samples(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    samples.resize(size_t(read) * size_t(info.channels));
    if (channels)
        *channels = info.channels;
    if (rate)
        *rate = info.samplerate;
    return samples;
}

// Everything the reader gives, in reads of an odd number of frames.
std::vector<short> readAll(WavFile &wav)
{
    std::vector<short> samples;
    std::vector<short> chunk(size_t(333) * size_t(wav.format().channels));
    for (qint64 got; (got = wav.read(chunk.data(), 333)) > 0;)
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + got * wav.format().channels);
    return samples;
}

} // namespace

class TestWavFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameSamplesAsLibsndfile_data();
    void sameSamplesAsLibsndfile();
    void alarmSounds_data();
    void alarmSounds();
    void otherFilesAreLeftToTheDecoder_data();
    void otherFilesAreLeftToTheDecoder();
    void headerChunks();

private:
    QTemporaryDir m_dir;
};

void TestWavFile::sameSamplesAsLibsndfile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::newRow("16-bit stereo 44.1 kHz") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 2 << 44100;
    QTest::newRow("16-bit mono 8 kHz") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 1 << 8000;
    QTest::newRow("8-bit unsigned mono") << (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) << 1 << 22050;
    QTest::newRow("24-bit stereo") << (SF_FORMAT_WAV | SF_FORMAT_PCM_24) << 2 << 48000;
    QTest::newRow("32-bit stereo") << (SF_FORMAT_WAV | SF_FORMAT_PCM_32) << 2 << 48000;
    QTest::newRow("extensible 16-bit, six channels") << (SF_FORMAT_WAVEX | SF_FORMAT_PCM_16) << 6 << 44100;
    QTest::newRow("extensible 24-bit stereo") << (SF_FORMAT_WAVEX | SF_FORMAT_PCM_24) << 2 << 96000;
}

void TestWavFile::sameSamplesAsLibsndfile()
{
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(int, rate);
    // A sweep with full-scale peaks and silence, written at the format's own
    // depth from doubles, so that the low bits a 16-bit reading drops are set.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".wav");
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    QVERIFY2(file, sf_strerror(nullptr));
    const int frames = rate / 10 + 7;
    std::vector<double> samples(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[size_t(f * channels + c)] =
                f < 20 ? (f % 2 ? 1.0 : -1.0) : f < 40 ? 0.0 : std::sin(0.001 * f * f + c) * (0.3 + 0.1 * c);
    QCOMPARE(sf_writef_double(file, samples.data(), frames), sf_count_t(frames));
    sf_close(file);

    const std::unique_ptr<WavFile> wav = WavFile::open(path);
    QVERIFY(wav);
    QCOMPARE(wav->format().channels, channels);
    QCOMPARE(wav->format().rate, rate);
    const std::vector<short> expected = decodedByLibsndfile(path);
    QCOMPARE(expected.size(), size_t(frames) * size_t(channels));
    QVERIFY(readAll(*wav) == expected);
}

void TestWavFile::alarmSounds_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("jcs.wav") << "jcs.wav";
    QTest::newRow("vol.wav") << "vol.wav";
    QTest::newRow("wsd.wav") << "wsd.wav";
}

void TestWavFile::alarmSounds()
{
    // The sounds that the build makes, copied beside this test.
    QFETCH(QString, name);
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    const std::unique_ptr<WavFile> wav = WavFile::open(path);
    QVERIFY2(wav, qPrintable(path));
    int channels = 0;
    int rate = 0;
    const std::vector<short> expected = decodedByLibsndfile(path, &channels, &rate);
    QVERIFY(!expected.empty());
    QCOMPARE(wav->format().channels, channels);
    QCOMPARE(wav->format().rate, rate);
    QVERIFY(readAll(*wav) == expected);
}

void TestWavFile::otherFilesAreLeftToTheDecoder_data()
{
    QTest::addColumn<int>("format"); // 0: bytes of no sound format
    QTest::newRow("floating-point WAV") << (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    QTest::newRow("A-law WAV") << (SF_FORMAT_WAV | SF_FORMAT_ALAW);
    QTest::newRow("IMA ADPCM WAV") << (SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM);
    QTest::newRow("AIFF") << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    QTest::newRow("FLAC") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    QTest::newRow("Ogg Vorbis") << (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    QTest::newRow("not a sound") << 0;
}

void TestWavFile::otherFilesAreLeftToTheDecoder()
{
    QFETCH(int, format);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    if (format == 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF\x10\x00\x00\x00WAVEjunk", 16);
    } else {
        SF_INFO info{};
        info.channels = 1;
        info.samplerate = 8000;
        info.format = format;
        SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        if (!file)
            QSKIP(qPrintable(QStringLiteral("libsndfile writes no such file here: ") + sf_strerror(nullptr)));
        std::vector<short> silence(800, 0);
        sf_writef_short(file, silence.data(), 800);
        sf_close(file);
    }
    QVERIFY(!WavFile::open(path));
}

void TestWavFile::headerChunks()
{
    // Chunks the reader passes over (an odd-sized one with its pad byte), and
    // a data chunk whose announced size runs past the end of the file.
    QByteArray bytes("RIFF\0\0\0\0WAVE", 12);
    bytes += QByteArray("LIST\x03\0\0\0abc\0", 12);
    bytes += QByteArray("fmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 24);
    bytes += QByteArray("data\x10\0\0\0", 8);
    for (qint16 v : {qint16(1), qint16(-2), qint16(32767)})
        bytes += QByteArray(reinterpret_cast<const char *>(&v), 2);
    const std::optional<WavFormat> format = parseWavHeader(bytes);
    QVERIFY(format);
    QCOMPARE(format->channels, 1);
    QCOMPARE(format->rate, 8000);
    QCOMPARE(format->bytesPerSample, 2);
    QCOMPARE(format->dataOffset, qint64(12 + 12 + 24 + 8));
    QCOMPARE(format->dataBytes, qint64(16));
    const QString path = m_dir.filePath(QStringLiteral("short.wav"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const std::unique_ptr<WavFile> wav = WavFile::open(path);
    QVERIFY(wav);
    short out[16] = {};
    QCOMPARE(wav->read(out, 16), qint64(3));
    QCOMPARE(out[0], short(1));
    QCOMPARE(out[1], short(-2));
    QCOMPARE(out[2], short(32767));
    QCOMPARE(wav->read(out, 16), qint64(0));
    // Cut before the data chunk: no format.
    QVERIFY(!parseWavHeader(bytes.left(40)));
}

QTEST_GUILESS_MAIN(TestWavFile)
#include "tst_wavfile.moc"
