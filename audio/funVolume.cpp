#include "funVolume.h"

#include "audiothreads.h"
#include "dialogs.h"
#include "levelmemory.h"
#include "mixer.h"
#include "quit.h"
#include "soundplayer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace hvi {

namespace {

constexpr quint16 fullVolume = 65535;
// How often a level that could not be put back is tried again.
constexpr int restoreRetryMs = 1000;

// One volume call: whether every step it asked of the mixer answered, and,
// for the last steps of a quit, until when it may wait blocking.
struct Call
{
    std::optional<QDeadlineTimer> blockingUntil;
    bool answered = true;
    // What refused a write that failed, as the mixer tells it.
    QString refusal;

    [[nodiscard]] bool blocking() const { return blockingUntil.has_value(); }
    [[nodiscard]] int blockingMs() const
    {
        return blockingUntil ? int(std::min<qint64>(blockingUntil->remainingTime(), mixerStepMs)) : -1;
    }
};

// A step of a volume call, on the mixer's thread (audiothreads.h); false
// when it did not answer in time. The call then ends there without a word:
// a sound server that hangs shows no box.
template<typename R, typename Fn>
bool step(Call &call, R *out, Fn fn)
{
    const auto value = std::make_shared<R>();
    if ((call.blocking() && call.blockingMs() <= 0)
        || MixerThread::run([fn, value] { *value = fn(); }, call.blockingMs()) != WaitEnd::Finished) {
        call.answered = false;
        return false;
    }
    *out = std::move(*value);
    return true;
}

// An open device; it lives on the mixer's thread and is closed there.
using DeviceSlot = std::shared_ptr<std::unique_ptr<MixerDevice>>;

// The steps that every mixer call shares: count the devices, open the first
// and find the line of kind, then hand both to use. The device stays open
// until use has returned, so that a message use shows appears while the
// device is open; it is closed on every path. A missing line is silent.
template<typename Use>
void withLine(MixerLineKind kind, Call &call, Use &&use)
{
    Mixer *m = &mixer();
    int count = 0;
    if (!step(call, &count, [m] { return m->deviceCount(); }) || count < 1)
        return;
    const DeviceSlot device = std::make_shared<std::unique_ptr<MixerDevice>>();
    bool opened = false;
    if (!step(call, &opened, [m, device] {
            *device = m->open(0);
            return *device != nullptr;
        })) {
        // It may still open: it is closed after that step, whenever it ends.
        MixerThread::post([device] { device->reset(); });
        return;
    }
    if (!opened)
        return;
    std::optional<MixerLineId> line;
    if (step(call, &line, [device, kind] { return (*device)->line(kind); }) && line)
        use(device, *line);
    // Behind any step that still hangs; waited for otherwise, so that the
    // device is closed when the call returns.
    const auto close = [device] { device->reset(); };
    if (MixerThread::hung() && !call.blocking())
        MixerThread::post(close);
    else
        (void)MixerThread::run(close, call.blockingMs());
}

// As withLine, then the line's volume control; a line without one shows
// "GetLineInfo Error".
template<typename Use>
void withVolumeControl(MixerLineKind kind, Call &call, Use &&use)
{
    withLine(kind, call, [&](const DeviceSlot &device, MixerLineId line) {
        std::optional<MixerControlId> control;
        if (!step(call, &control, [device, line] { return (*device)->volumeControl(line); }))
            return;
        if (!control) {
            dialogs().messageBox(QStringLiteral("GetLineInfo Error"));
            return;
        }
        use(device, *control);
    });
}

std::optional<quint16> readVolume(MixerLineKind kind, Call &call)
{
    std::optional<quint16> level;
    withVolumeControl(kind, call, [&](const DeviceSlot &device, MixerControlId control) {
        if (!step(call, &level, [device, control] { return (*device)->volume(control); }))
            return;
        if (!level)
            dialogs().messageBox(QStringLiteral("GetControlDetails Error"));
    });
    return level;
}

void writeVolume(MixerLineKind kind, quint16 level, Call &call)
{
    withVolumeControl(kind, call, [&](const DeviceSlot &device, MixerControlId control) {
        bool written = false;
        if (!step(call, &written, [device, control, level] { return (*device)->setVolume(control, level); }))
            return;
        if (!written) {
            (void)step(call, &call.refusal, [device] { return (*device)->lastRefusal(); });
            dialogs().messageBox(QStringLiteral("SetControlDetails Error"));
        }
    });
}

std::optional<bool> readSwitch(MixerLineKind kind, Call &call)
{
    std::optional<bool> on;
    withLine(kind, call, [&](const DeviceSlot &device, MixerLineId line) {
        (void)step(call, &on, [device, line] { return (*device)->playbackSwitch(line); });
    });
    return on;
}

void writeSwitch(MixerLineKind kind, bool on, Call &call)
{
    withLine(kind, call, [&](const DeviceSlot &device, MixerLineId line) {
        bool written = true;
        if (step(call, &written, [device, line, on] { return (*device)->setPlaybackSwitch(line, on); }) && !written)
            (void)step(call, &call.refusal, [device] { return (*device)->lastRefusal(); });
    });
}

// Whether the loudspeakers read back full and sounding, read without a box;
// empty when the mixer did not answer (nothing can be said then). *why
// says what is wrong otherwise.
std::optional<bool> readsFull(Call &call, QString *why)
{
    const MixerLineKind kind = MixerLineKind::Speakers;
    std::optional<quint16> level;
    std::optional<bool> on;
    bool lineFound = false;
    withLine(kind, call, [&](const DeviceSlot &device, MixerLineId line) {
        lineFound = true;
        std::optional<MixerControlId> control;
        if (!step(call, &control, [device, line] { return (*device)->volumeControl(line); }) || !control)
            return;
        if (step(call, &level, [device, c = *control] { return (*device)->volume(c); }))
            (void)step(call, &on, [device, line] { return (*device)->playbackSwitch(line); });
    });
    if (!call.answered)
        return std::nullopt;
    const QString refused = call.refusal.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(call.refusal);
    if (!lineFound) {
        *why = QStringLiteral("no mixer device or loudspeaker line answers") + refused;
        return false;
    }
    if (!level) {
        *why = QStringLiteral("the loudspeaker level cannot be read") + refused;
        return false;
    }
    if (*level != fullVolume) {
        *why = QStringLiteral("raised to full, the loudspeakers read back %1 %")
                   .arg(qRound(*level * 100.0 / fullVolume))
               + refused;
        return false;
    }
    if (on == false) {
        *why = QStringLiteral("switched on, the loudspeakers still read muted") + refused;
        return false;
    }
    return true;
}

std::function<void(const AlarmLevelCheck &)> &levelObserver()
{
    static std::function<void(const AlarmLevelCheck &)> observer;
    return observer;
}

// What an alarm has to put back on the loudspeaker line: kept from the
// moment it raises the level until every restoring step has been answered,
// and outside the process meanwhile (levelmemory.h). A sound server that
// hangs through the end of an alarm leaves it pending; it is tried again
// every second, by the next alarm (which then raises without reading the
// level it finds: that is the alarm's own), and at quit.
struct Restore
{
    bool pending = false;
    SavedLevel saved; // level: nothing read, nothing to put back
};
Restore &restore()
{
    static Restore r;
    return r;
}

// Puts saved's level (and mute) back on the loudspeakers; true when every
// step answered. A write that fails outright showed its box and is not
// retried.
bool writeBack(const SavedLevel &saved, Call &call)
{
    if (saved.level)
        writeVolume(MixerLineKind::Speakers, *saved.level, call);
    if (call.answered && saved.muted)
        writeSwitch(MixerLineKind::Speakers, false, call);
    return call.answered;
}

// Puts the saved level (and mute) back, unless another desk still holds the
// device raised (it puts it back then); true when nothing is left to do.
// blockingMs >= 0: waiting blocking, at most that long in all.
bool putBack(int blockingMs = -1)
{
    Restore &r = restore();
    Call call;
    if (blockingMs >= 0)
        call.blockingUntil = QDeadlineTimer(blockingMs);
    if (letGoAfterRaising(r.saved, [&call](const SavedLevel &saved) { return writeBack(saved, call); }))
        r.pending = false;
    return !r.pending;
}

// The name of the first mixer device, under which its level is remembered.
QString speakersDevice(Call &call)
{
    Mixer *m = &mixer();
    QString name;
    if (!step(call, &name, [m] { return m->deviceName(0); }) || name.isEmpty())
        return QStringLiteral("mixer 0");
    return name;
}

QPointer<QTimer> &retryTimer()
{
    static QPointer<QTimer> timer;
    return timer;
}

void retryLater()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QPointer<QTimer> &timer = retryTimer();
    if (!timer) {
        timer = new QTimer(app);
        timer->setInterval(restoreRetryMs);
        QObject::connect(timer, &QTimer::timeout, app, [] {
            // Asking a server that still hangs would only wait again.
            if (!restore().pending || quitRequested()) {
                retryTimer()->stop();
                return;
            }
            if (!MixerThread::hung() && !waiting() && putBack())
                retryTimer()->stop();
        });
    }
    timer->start();
}

} // namespace

std::optional<quint16> GetVolume(MixerLineKind kind)
{
    Call call;
    return readVolume(kind, call);
}

void SetVolume(MixerLineKind kind, quint16 level)
{
    Call call;
    writeVolume(kind, level, call);
}

std::optional<bool> GetPlaybackSwitch(MixerLineKind kind)
{
    Call call;
    return readSwitch(kind, call);
}

void SetPlaybackSwitch(MixerLineKind kind, bool on)
{
    Call call;
    writeSwitch(kind, on, call);
}

QString soundPath(const QString &soundName)
{
    // The executable's directory, never the working directory.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + soundName;
}

void PlayAlarm(const QString &soundName)
{
    const MixerLineKind speakers = MixerLineKind::Speakers;
    Restore &r = restore();
    if (!r.pending) {
        Call reading;
        const QString device = speakersDevice(reading);
        // Remembered before the level is raised; where another desk holds
        // the device raised, the level it remembered (the one it found).
        const SavedLevel saved = rememberBeforeRaising(device, soundName, [&] {
            SavedLevel found;
            // Nothing read: nothing to put back; writing a made-up level
            // instead would leave the loudspeakers wrong.
            found.level = readVolume(speakers, reading);
            // A muted line stays silent at any level, so it is switched on
            // for the sound and muted again afterwards.
            found.muted = readSwitch(speakers, reading) == false;
            return found;
        });
        r = Restore{true, saved};
        if (quitRequested())
            return; // let go on the way out (restoreAlarmVolume)
    }

    Call raising;
    writeVolume(speakers, fullVolume, raising);
    if (r.saved.muted)
        writeSwitch(speakers, true, raising);
    // Read back: a mixer may take the level and change nothing. The sound
    // plays either way.
    if (levelObserver()) {
        AlarmLevelCheck check;
        if (const std::optional<bool> full = readsFull(raising, &check.why)) {
            check.raised = *full;
            levelObserver()(check);
        }
    }

    // Any sound still playing is stopped first; this one plays to its end,
    // or is given up when the sound server does not let it end.
    (void)playBounded(soundPath(soundName));

    if (quitRequested())
        return; // put back on the way out (restoreAlarmVolume)
    if (!putBack())
        retryLater();
}

void setAlarmLevelObserver(std::function<void(const AlarmLevelCheck &)> observer)
{
    levelObserver() = std::move(observer);
}

bool volumeRestorePending()
{
    return restore().pending;
}

bool restoreAlarmVolume(int waitMs)
{
    if (!restore().pending)
        return true;
    return putBack(std::max(waitMs, 0));
}

QList<SavedLevel> restoreLevelsLeftRaised(int waitMs)
{
    QList<SavedLevel> restored;
    const QList<SavedLevel> left = levelsLeftRaised();
    if (left.isEmpty())
        return restored;
    Call call;
    call.blockingUntil = QDeadlineTimer(std::max(waitMs, 0));
    const QString device = speakersDevice(call);
    for (const SavedLevel &saved : left) {
        // Only on the device it was raised on; another one's level is not
        // this one's.
        if (saved.device != device) {
            (void)restoreLeftRaised(saved, [](const SavedLevel &) { return true; });
            continue;
        }
        // What was written: the marker's level, where another desk of the
        // device remembered one.
        std::optional<SavedLevel> written;
        const bool done = restoreLeftRaised(saved, [&](const SavedLevel &level) {
            if (!writeBack(level, call))
                return false;
            written = saved;
            written->level = level.level;
            written->muted = level.muted;
            return true;
        });
        if (done && written)
            restored.append(*written);
    }
    return restored;
}

} // namespace hvi
