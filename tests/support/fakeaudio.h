#pragma once
// Stand-ins for the audio parts, for tests that must not make a sound or that
// need a mixer to fail where the real one never does. Each installs itself
// while it lives.

#include "funVolume.h"
#include "mixer.h"
#include "soundplayer.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace hvi {

// A point where a stand-in hangs, as a sound server that stops answering
// holds its client, until the test releases it.
class Gate
{
public:
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = false;
        m_changed.notify_all();
    }
    // Blocks while the gate is closed; true when it had to.
    bool pass()
    {
        std::unique_lock lock(m_mutex);
        const bool held = m_closed;
        ++m_waiting;
        m_changed.wait(lock, [this] { return !m_closed; });
        --m_waiting;
        return held;
    }
    [[nodiscard]] int waiting()
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_waiting = 0;
};

// Records what would have been played, and plays nothing.
class RecordingSoundPlayer : public SoundPlayer
{
public:
    RecordingSoundPlayer() { setSoundPlayer(this); }
    ~RecordingSoundPlayer() override
    {
        setSoundPlayer(nullptr);
        hang.release();
    }

    bool play(const QString &path) override
    {
        played.append(path);
        note(QStringLiteral("play ") + path);
        hang.pass();
        return playResult;
    }
    void stop() override
    {
        ++stops;
        note(QStringLiteral("stop"));
    }

    QStringList played; // paths, in order
    int stops = 0;
    bool playResult = true;
    // Closed: a sound plays until it is released (a sound server that hangs
    // in the middle of a sound; stop() does not end it).
    Gate hang;
    // Called with "stop" or "play <path>" as each call happens, on the
    // window's thread, so that a test can log it beside other parts or look
    // at them (or tick a monitor) while it "plays".
    std::function<void(const QString &call)> onCall;

private:
    void note(const QString &call)
    {
        if (!onCall)
            return;
        // The alarm plays off the window's thread; what a test does "while
        // the sound plays" runs on the window's thread, while it plays.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            onCall(call);
        else
            QMetaObject::invokeMethod(app, [this, call] { onCall(call); }, Qt::BlockingQueuedConnection);
    }
};

// The step at which a FakeMixer fails.
enum class FakeMixerStep { None, Count, Open, Line, Control, Read, Write, Switch };

// What a FakeMixer holds when it is made.
struct FakeMixerStart
{
    quint16 level = 0;
    FakeMixerStep failAt = FakeMixerStep::None;
    // Empty: the line has no playback switch.
    std::optional<bool> switchOn = true;
    // Writes are taken and change nothing, as a mixer that only plays at
    // being one (the program's own session under Wine).
    bool ignoreWrites = false;
};

// A mixer with one device, whose lines all share one volume control and one
// playback switch. It fails at the step that failAt names and logs every
// step in journal: "count", "open", "line <kind>", "control", "read",
// "write <level>", "read switch", "write switch on|off", "close". A failed
// step is logged too; "open" without "close" means nothing was left open.
class FakeMixer : public Mixer
{
public:
    using Step = FakeMixerStep;

    explicit FakeMixer(const FakeMixerStart &start = {})
        : failAt(start.failAt), level(start.level), switchOn(start.switchOn), ignoreWrites(start.ignoreWrites)
    {
        setMixer(this);
    }
    ~FakeMixer() override
    {
        hangWhen = nullptr;
        hang.release();
        setMixer(nullptr);
    }

    int deviceCount() override
    {
        log(QStringLiteral("count"));
        return failAt == Step::Count ? 0 : 1;
    }

    std::unique_ptr<MixerDevice> open(int index) override
    {
        log(QStringLiteral("open"));
        if (failAt == Step::Open || index != 0)
            return nullptr;
        return std::make_unique<Device>(*this);
    }

    Step failAt;
    quint16 level;
    std::optional<bool> switchOn;
    bool ignoreWrites = false;
    int openDevices = 0;
    QStringList journal;
    // A step whose journal entry this returns true for hangs at the gate
    // (a sound server that stops answering) until the test releases it.
    std::function<bool(const QString &entry)> hangWhen;
    Gate hang;

private:
    // Journals a step (as it starts), then hangs there if the test says so.
    void log(const QString &entry)
    {
        journal.append(entry);
        if (hangWhen && hangWhen(entry)) {
            hang.close();
            hang.pass();
        }
    }

    class Device : public MixerDevice
    {
    public:
        explicit Device(FakeMixer &mixer)
            : m(mixer)
        {
            ++m.openDevices;
        }
        ~Device() override
        {
            --m.openDevices;
            m.log(QStringLiteral("close"));
        }

        std::optional<MixerLineId> line(MixerLineKind kind) override
        {
            m.log(QStringLiteral("line %1").arg(int(kind)));
            if (m.failAt == Step::Line)
                return std::nullopt;
            return MixerLineId(kind);
        }
        std::optional<MixerControlId> volumeControl(MixerLineId) override
        {
            m.log(QStringLiteral("control"));
            if (m.failAt == Step::Control)
                return std::nullopt;
            return MixerControlId(7);
        }
        std::optional<quint16> volume(MixerControlId) override
        {
            m.log(QStringLiteral("read"));
            if (m.failAt == Step::Read)
                return std::nullopt;
            return m.level;
        }
        bool setVolume(MixerControlId, quint16 newLevel) override
        {
            m.log(QStringLiteral("write %1").arg(newLevel));
            if (m.failAt == Step::Write)
                return false;
            if (!m.ignoreWrites)
                m.level = newLevel;
            return true;
        }
        std::optional<bool> playbackSwitch(MixerLineId) override
        {
            m.log(QStringLiteral("read switch"));
            if (m.failAt == Step::Switch)
                return std::nullopt;
            return m.switchOn;
        }
        bool setPlaybackSwitch(MixerLineId, bool on) override
        {
            m.log(on ? QStringLiteral("write switch on") : QStringLiteral("write switch off"));
            if (m.failAt == Step::Switch || !m.switchOn)
                return false;
            if (!m.ignoreWrites)
                m.switchOn = on;
            return true;
        }
        QString lastRefusal() const override
        {
            return m.failAt == Step::Write ? QStringLiteral("fakeSetVolume: 5 (refused)") : QString();
        }

    private:
        FakeMixer &m;
    };
};

} // namespace hvi
