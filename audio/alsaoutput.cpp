/*
 * Works out the ALSA device strings for the alarm's output. When a sound server lists its sinks
 * within listingMs, those are the candidates, and a chosen sink is reached through the pulse
 * plug-in for both playback and mixer. Otherwise ALSA's cards are listed, and a chosen card gets
 * sysdefault for playback and hw for control. alsaAlarmOutput() keeps one lookup under a mutex and
 * repeats it when the setting changes or lookupStandsMs has passed. An empty or unmatched setting
 * leaves both strings at "default".
 */
#include "alsaoutput.h"

#include "alsaerrors.h"
#include "logging.h"
#include "pulselatency.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace hvi {

namespace {

// How long the sound server may take to list its sinks.
constexpr int listingMs = 250;
// How long a lookup stands: every step of one alarm finds the same device.
constexpr int lookupStandsMs = 5000;

QList<OutputDevice> alsaCards()
{
    QList<OutputDevice> cards;
    int card = -1;
    // snd_card_next moves from -1 to the first card and sets card back to -1 after the last one.
    // The id stays the card number when the control device or its info cannot be read.
    while (snd_card_next(&card) == 0 && card >= 0) {
        char *name = nullptr;
        QString description;
        if (snd_card_get_name(card, &name) == 0 && name) {
            description = QString::fromUtf8(name);
            ::free(name);
        }
        QString id = QString::number(card);
        snd_ctl_t *ctl = nullptr;
        if (snd_ctl_open(&ctl, QByteArray("hw:" + QByteArray::number(card)).constData(), SND_CTL_NONBLOCK) == 0) {
            snd_ctl_card_info_t *info = nullptr;
            if (snd_ctl_card_info_malloc(&info) == 0) {
                if (snd_ctl_card_info(ctl, info) == 0)
                    id = QString::fromUtf8(snd_ctl_card_info_get_id(info));
                snd_ctl_card_info_free(info);
            }
            snd_ctl_close(ctl);
        }
        // Plain ALSA's default is the first card.
        cards.append({id, description, cards.isEmpty()});
    }
    return cards;
}

// A name fit to stand in an ALSA device string between double quotes.
bool quotable(const QString &name)
{
    // A quote or backslash would break the quoting in lookUp(), so such a device counts as
    // unmatched.
    return !name.isEmpty() && !name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char('\\'));
}

struct Lookup
{
    QString setting;
    AlsaOutput output;
    QDeadlineTimer stands;
    bool made = false;
};

AlsaOutput lookUp(const QString &setting)
{
    AlsaOutput out;
    // An empty setting means the default output, and no device listing is made.
    if (setting.isEmpty())
        return out;
    const std::optional<SoundServerSinks> server = soundServerSinks(listingMs);
    QList<OutputDevice> devices;
    if (server) {
        for (const SoundServerSink &sink : server->sinks)
            devices.append({sink.name, sink.description, sink.name == server->defaultSink});
    } else {
        devices = alsaCards();
    }
    const std::optional<OutputDevice> chosen = chooseOutputDevice(devices, setting);
    if (!chosen || !quotable(chosen->name)) {
        // Once per setting and process: every alarm would say it again.
        static QSet<QString> told;
        static QMutex toldLock;
        const QMutexLocker lock(&toldLock);
        if (!told.contains(setting)) {
            told.insert(setting);
            qCWarning(lcSound).noquote() << QStringLiteral("[Alarm] Device=%1 matches no output device; the alarm "
                                                           "plays on the default output")
                                                .arg(setting);
        }
        return out;
    }
    const QByteArray name = chosen->name.toUtf8();
    if (server) {
        // A sink named "speakers", for example, gives pulse:DEVICE="speakers" for both the PCM and
        // the control device.
        out.pcm = "pulse:DEVICE=\"" + name + '"';
        out.ctl = out.pcm;
    } else {
        out.pcm = "sysdefault:CARD=\"" + name + '"';
        out.ctl = "hw:CARD=\"" + name + '"';
    }
    out.chosen = chosen;
    return out;
}

} // namespace

QList<OutputDevice> alsaOutputDevices()
{
    silenceAlsaErrors();
    if (const std::optional<SoundServerSinks> server = soundServerSinks(listingMs)) {
        QList<OutputDevice> devices;
        for (const SoundServerSink &sink : server->sinks)
            devices.append({sink.name, sink.description, sink.name == server->defaultSink});
        return devices;
    }
    return alsaCards();
}

AlsaOutput alsaAlarmOutput()
{
    silenceAlsaErrors();
    static QMutex lock;
    static Lookup last;
    const QString setting = alarmDeviceSetting();
    const QMutexLocker locker(&lock);
    // A new lookup runs on the first call, on a changed setting, or when the deadline has passed;
    // otherwise every caller within those five seconds gets the same output. The lock is held
    // during lookUp(), so other callers wait while a slow server lists its sinks.
    if (!last.made || last.setting != setting || last.stands.hasExpired()) {
        last.output = lookUp(setting);
        last.setting = setting;
        last.stands = QDeadlineTimer(lookupStandsMs);
        last.made = true;
    }
    return last.output;
}

} // namespace hvi
