/*
 * Presents ALSA's simple-mixer interface as the program's Mixer, with a single device, index 0,
 * reached through the control device that alsaAlarmOutput() picks. open() attaches, registers and
 * loads a mixer there and hands the handle to an AlsaMixerDevice, which owns it. line() looks an
 * element up by name and records it; the returned id indexes m_lines and also serves as the
 * control id, so volume and switch calls reach that same element. A failed set call keeps ALSA's
 * error text for lastRefusal().
 */
#include "alsamixer.h"

#include "alsaerrors.h"
#include "alsaoutput.h"
#include "mixerlinekind.h"
#include "levelmapping.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <span>
#include <vector>

namespace hvi {

namespace {

// Lets MixerHandle close the mixer wherever it goes out of scope, including the early returns in
// open().
struct MixerCloser
{
    void operator()(snd_mixer_t *handle) const { snd_mixer_close(handle); }
};
using MixerHandle = std::unique_ptr<snd_mixer_t, MixerCloser>;

// The element names that stand for each kind of line, most likely first:
// "Master" is the loudspeakers on PulseAudio, PipeWire and most cards; some
// cards have only a "Speaker" element.
std::span<const char *const> elementNames(MixerLineKind kind)
{
    static constexpr std::array<const char *, 2> speakers{"Master", "Speaker"};
    static constexpr std::array<const char *, 2> microphone{"Capture", "Mic"};
    static constexpr std::array<const char *, 1> waveOut{"PCM"};
    static constexpr std::array<const char *, 1> synthesizer{"Synth"};
    switch (kind) {
    case MixerLineKind::Speakers:
        return speakers;
    case MixerLineKind::Microphone:
        return microphone;
    case MixerLineKind::WaveOut:
        return waveOut;
    case MixerLineKind::Synthesizer:
        return synthesizer;
    }
    // An unknown kind has no names, so line() finds nothing for it.
    return {};
}

// "call: code (ALSA's words for it)".
QString refusal(const char *call, int err)
{
    // For example refusal("snd_mixer_selem_set_playback_switch_all", -5) gives the call's name,
    // then -5, then ALSA's text for that code in parentheses.
    return QStringLiteral("%1: %2 (%3)").arg(QLatin1String(call)).arg(err).arg(QString::fromLocal8Bit(snd_strerror(err)));
}

// The capture flag picks, in every method, between the capture and the playback calls of ALSA.
struct Line
{
    snd_mixer_elem_t *element;
    bool capture; // the microphone's level is its capture volume
};

class AlsaMixerDevice : public MixerDevice
{
public:
    explicit AlsaMixerDevice(MixerHandle handle)
        : m_handle(std::move(handle))
    {
    }

    // The first name in elementNames() that exists and is active wins: a card with only "Speaker"
    // gives that element for the speakers. Each call appends a new entry, even for a kind asked
    // before, so every id handed out stays valid.
    std::optional<MixerLineId> line(MixerLineKind kind) override
    {
        for (const char *name : elementNames(kind)) {
            if (snd_mixer_elem_t *element = findElement(name)) {
                m_lines.push_back({element, kind == MixerLineKind::Microphone});
                return MixerLineId(m_lines.size() - 1);
            }
        }
        return std::nullopt;
    }

    // A line has at most one volume control, so the control shares its id.
    std::optional<MixerControlId> volumeControl(MixerLineId id) override
    {
        // The control id is the line id, so the same index into m_lines is used.
        const Line *l = lineOf(id);
        if (!l)
            return std::nullopt;
        const bool has = l->capture ? snd_mixer_selem_has_capture_volume(l->element)
                                    : snd_mixer_selem_has_playback_volume(l->element);
        if (!has)
            return std::nullopt;
        return MixerControlId(id);
    }

    std::optional<quint16> volume(MixerControlId id) override
    {
        const Line *l = lineOf(id);
        long min = 0;
        long max = 0;
        long raw = 0;
        // Without the element's range no level can be derived, so no volume is reported.
        if (!l || range(*l, &min, &max) < 0)
            return std::nullopt;
        // Channel 0 (front left, or mono) speaks for the whole line.
        const int err = l->capture
                ? snd_mixer_selem_get_capture_volume(l->element, SND_MIXER_SCHN_MONO, &raw)
                : snd_mixer_selem_get_playback_volume(l->element, SND_MIXER_SCHN_MONO, &raw);
        if (err < 0)
            return std::nullopt;
        // The raw reading is converted, within the element's min..max, to the quint16 level the
        // interface returns.
        return rawToLevel(raw, min, max);
    }

    bool setVolume(MixerControlId id, quint16 level) override
    {
        const Line *l = lineOf(id);
        long min = 0;
        long max = 0;
        if (!l || range(*l, &min, &max) < 0)
            return false;
        // The level is turned into a raw value within the element's own range and set on every
        // channel alike.
        const long raw = levelToRaw(level, min, max);
        const int err = l->capture ? snd_mixer_selem_set_capture_volume_all(l->element, raw)
                                   : snd_mixer_selem_set_playback_volume_all(l->element, raw);
        // Only a failure overwrites m_refusal, so lastRefusal() still gives the latest failure's
        // text after later successes.
        if (err < 0)
            m_refusal = refusal(l->capture ? "snd_mixer_selem_set_capture_volume_all"
                                           : "snd_mixer_selem_set_playback_volume_all",
                                err);
        return err >= 0;
    }

    std::optional<bool> playbackSwitch(MixerLineId id) override
    {
        const Line *l = lineOf(id);
        // An element without a mute switch gives no answer rather than false.
        if (!l || !snd_mixer_selem_has_playback_switch(l->element))
            return std::nullopt;
        int on = 0;
        if (snd_mixer_selem_get_playback_switch(l->element, SND_MIXER_SCHN_MONO, &on) < 0)
            return std::nullopt;
        return on != 0;
    }

    bool setPlaybackSwitch(MixerLineId id, bool on) override
    {
        const Line *l = lineOf(id);
        if (!l || !snd_mixer_selem_has_playback_switch(l->element))
            return false;
        const int err = snd_mixer_selem_set_playback_switch_all(l->element, on ? 1 : 0);
        if (err < 0)
            m_refusal = refusal("snd_mixer_selem_set_playback_switch_all", err);
        return err >= 0;
    }

    QString lastRefusal() const override { return m_refusal; }

private:
    snd_mixer_elem_t *findElement(const char *name) const
    {
        // Only index 0 of a name counts, so a second element of the same name with index 1 is
        // passed over; inactive elements are skipped too.
        for (snd_mixer_elem_t *e = snd_mixer_first_elem(m_handle.get()); e; e = snd_mixer_elem_next(e)) {
            if (snd_mixer_selem_get_index(e) == 0 && std::strcmp(snd_mixer_selem_get_name(e), name) == 0
                && snd_mixer_selem_is_active(e))
                return e;
        }
        return nullptr;
    }

    // Ids come from line() as indexes into m_lines; an id never handed out gives null, which every
    // caller turns into no answer or false.
    const Line *lineOf(quint32 id) const { return id < m_lines.size() ? &m_lines[id] : nullptr; }

    // Returns ALSA's code, negative on failure, so callers can test it with < 0.
    static int range(const Line &l, long *min, long *max)
    {
        return l.capture ? snd_mixer_selem_get_capture_volume_range(l.element, min, max)
                         : snd_mixer_selem_get_playback_volume_range(l.element, min, max);
    }

    MixerHandle m_handle;
    std::vector<Line> m_lines;
    QString m_refusal;
};

} // namespace

int AlsaMixer::deviceCount()
{
    silenceAlsaErrors();
    // Opening the control device is the only way to learn whether it is
    // there; non-blocking so that a busy or absent server fails at once.
    snd_ctl_t *ctl = nullptr;
    if (snd_ctl_open(&ctl, alsaAlarmOutput().ctl.constData(), SND_CTL_NONBLOCK) < 0)
        return 0;
    snd_ctl_close(ctl);
    // The handle is closed at once: only whether it opened matters here.
    return 1;
}

QString AlsaMixer::deviceName(int index)
{
    silenceAlsaErrors();
    const AlsaOutput output = alsaAlarmOutput();
    snd_ctl_t *ctl = nullptr;
    // Any index but 0, or a control device that does not open, gets the base class's name.
    if (index != 0 || snd_ctl_open(&ctl, output.ctl.constData(), SND_CTL_NONBLOCK) < 0)
        return Mixer::deviceName(index);
    QString name = QString::fromUtf8(snd_ctl_name(ctl));
    snd_ctl_card_info_t *info = nullptr;
    // When the card info can be read, the name becomes "id (card name)"; otherwise snd_ctl_name's
    // text stays.
    if (snd_ctl_card_info_malloc(&info) == 0) {
        if (snd_ctl_card_info(ctl, info) == 0)
            name = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(snd_ctl_card_info_get_id(info)),
                                                 QString::fromUtf8(snd_ctl_card_info_get_name(info)));
        snd_ctl_card_info_free(info);
    }
    // A hardware control device is a card and is named as it is; any other type is taken as a
    // sound server's plug-in and also gets the server's address.
    const bool card = snd_ctl_type(ctl) == SND_CTL_TYPE_HW;
    snd_ctl_close(ctl);
    if (card)
        return QStringLiteral("alsa ") + name;
    // Each sink of a server has its own level.
    if (output.chosen)
        name += QStringLiteral(" sink ") + output.chosen->name;
    // Where a client of PulseAudio (or of PipeWire in its place) finds its
    // server.
    QString server = qEnvironmentVariable("PULSE_SERVER");
    // With PULSE_SERVER unset and XDG_RUNTIME_DIR=/run/user/1000, the server is
    // "unix:/run/user/1000/pulse/native"; without that variable, the uid from getuid() fills the
    // same pattern.
    if (server.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        server = QStringLiteral("unix:") + (runtime.isEmpty() ? QStringLiteral("/run/user/%1").arg(::getuid()) : runtime)
                 + QStringLiteral("/pulse/native");
    }
    return QStringLiteral("alsa ") + name + QStringLiteral(" at ") + server;
}

std::unique_ptr<MixerDevice> AlsaMixer::open(int index)
{
    silenceAlsaErrors();
    // Only device 0 exists, matching deviceCount().
    if (index != 0)
        return nullptr;
    snd_mixer_t *raw = nullptr;
    if (snd_mixer_open(&raw, 0) < 0)
        return nullptr;
    // Owned from here, so each failed step below closes the mixer on return.
    MixerHandle handle(raw);
    // The steps run in this order: attach the control device, register the simple-element layer,
    // then load the elements that findElement() walks.
    if (snd_mixer_attach(raw, alsaAlarmOutput().ctl.constData()) < 0 || snd_mixer_selem_register(raw, nullptr, nullptr) < 0
        || snd_mixer_load(raw) < 0)
        return nullptr;
    return std::make_unique<AlsaMixerDevice>(std::move(handle));
}

QList<OutputDevice> AlsaMixer::outputDevices()
{
    // This is the same list that lookUp() matches [Alarm] Device= against: the server's sinks when
    // one answers, else the cards.
    return alsaOutputDevices();
}

std::unique_ptr<Mixer> platformMixer()
{
    return std::make_unique<AlsaMixer>();
}

} // namespace hvi
