/*
 * Reaches the PulseAudio server through libpulse loaded at run time: the largest playback latency
 * of this process's own streams, raising those streams to full volume unmuted, and the sink list
 * with its default. Each public call builds one Session whose single deadline covers connecting
 * and every operation; callbacks only fill the structs passed to them as userdata.
 */
#include "pulselatency.h"

#include <QDeadlineTimer>
#include <QLibrary>

// Only its declarations: libpulse is loaded when first needed.
#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace hvi {

namespace {

// Holds libpulse's functions, resolved by symbol name; get() yields null unless every one
// resolved, so callers never reach a null function pointer.
class PulseLibrary
{
public:
    // Null when libpulse cannot be loaded.
    static const PulseLibrary *get()
    {
        // A function-local static: built once even under concurrent first calls, and a failed load
        // is not tried again.
        static const PulseLibrary loaded;
        return loaded.m_ok ? &loaded : nullptr;
    }

// One member per function, typed from the header's own declaration, so each pointer's signature
// matches the library's.
#define HVI_PULSE_FUNCTION(name) decltype(&::name) name = nullptr;
    HVI_PULSE_FUNCTION(pa_mainloop_new)
    HVI_PULSE_FUNCTION(pa_mainloop_get_api)
    HVI_PULSE_FUNCTION(pa_mainloop_iterate)
    HVI_PULSE_FUNCTION(pa_mainloop_free)
    HVI_PULSE_FUNCTION(pa_context_new)
    HVI_PULSE_FUNCTION(pa_context_connect)
    HVI_PULSE_FUNCTION(pa_context_get_state)
    HVI_PULSE_FUNCTION(pa_context_disconnect)
    HVI_PULSE_FUNCTION(pa_context_unref)
    HVI_PULSE_FUNCTION(pa_context_get_sink_input_info_list)
    HVI_PULSE_FUNCTION(pa_operation_get_state)
    HVI_PULSE_FUNCTION(pa_operation_cancel)
    HVI_PULSE_FUNCTION(pa_operation_unref)
    HVI_PULSE_FUNCTION(pa_proplist_gets)
    HVI_PULSE_FUNCTION(pa_context_set_sink_input_volume)
    HVI_PULSE_FUNCTION(pa_context_set_sink_input_mute)
    HVI_PULSE_FUNCTION(pa_context_get_sink_info_list)
    HVI_PULSE_FUNCTION(pa_context_get_server_info)
#undef HVI_PULSE_FUNCTION

private:
    PulseLibrary() : m_library(QStringLiteral("pulse"), 0)
    {
        bool ok = true;
        // Casts the resolved address to the member's type; ok stays true only while every symbol
        // so far was found.
        const auto resolve = [&](auto &function, const char *symbol) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(m_library.resolve(symbol));
            ok = ok && function;
        };
        resolve(pa_mainloop_new, "pa_mainloop_new");
        resolve(pa_mainloop_get_api, "pa_mainloop_get_api");
        resolve(pa_mainloop_iterate, "pa_mainloop_iterate");
        resolve(pa_mainloop_free, "pa_mainloop_free");
        resolve(pa_context_new, "pa_context_new");
        resolve(pa_context_connect, "pa_context_connect");
        resolve(pa_context_get_state, "pa_context_get_state");
        resolve(pa_context_disconnect, "pa_context_disconnect");
        resolve(pa_context_unref, "pa_context_unref");
        resolve(pa_context_get_sink_input_info_list, "pa_context_get_sink_input_info_list");
        resolve(pa_operation_get_state, "pa_operation_get_state");
        resolve(pa_operation_cancel, "pa_operation_cancel");
        resolve(pa_operation_unref, "pa_operation_unref");
        resolve(pa_proplist_gets, "pa_proplist_gets");
        resolve(pa_context_set_sink_input_volume, "pa_context_set_sink_input_volume");
        resolve(pa_context_set_sink_input_mute, "pa_context_set_sink_input_mute");
        resolve(pa_context_get_sink_info_list, "pa_context_get_sink_info_list");
        resolve(pa_context_get_server_info, "pa_context_get_server_info");
        m_ok = ok;
    }

    QLibrary m_library;
    bool m_ok = false;
};

// One connection to the sound server, given up at a deadline: each turn of
// its loop waits at most a few milliseconds, so that a server that does not
// answer costs no more than the limit.
class Session
{
public:
    // The deadline starts here, so connecting and every later finish share the one timeoutMs.
    Session(const PulseLibrary &pulse, int timeoutMs) : m_pulse(pulse), m_deadline(timeoutMs)
    {
        m_loop = pulse.pa_mainloop_new();
        if (!m_loop)
            return;
        m_context = pulse.pa_context_new(pulse.pa_mainloop_get_api(m_loop), "hvi-lab-monitor");
        // NOAUTOSPAWN: no server is started when none runs; a failed connect leaves ready() false
        // and skips the disconnect.
        if (!m_context || pulse.pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        m_connected = true;
        while (!m_deadline.hasExpired()) {
            const pa_context_state_t state = pulse.pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) {
                m_ready = true;
                break;
            }
            // A failed or terminated context, or a failing loop turn, ends the wait with ready()
            // false; otherwise it sleeps 1 ms between turns.
            if (!PA_CONTEXT_IS_GOOD(state) || !turn())
                break;
            ::usleep(1000);
        }
    }
    ~Session()
    {
        if (m_connected)
            m_pulse.pa_context_disconnect(m_context);
        if (m_context)
            m_pulse.pa_context_unref(m_context);
        if (m_loop)
            m_pulse.pa_mainloop_free(m_loop);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] pa_context *context() const { return m_context; }

    // Runs op to its end; false when it could not be started or did not end
    // before the deadline (it is cancelled then).
    bool finish(pa_operation *op)
    {
        if (!op)
            return false;
        // Polls until the operation leaves RUNNING, the session's deadline passes or the loop
        // fails.
        while (m_pulse.pa_operation_get_state(op) == PA_OPERATION_RUNNING && !m_deadline.hasExpired() && turn())
            ::usleep(1000);
        const bool done = m_pulse.pa_operation_get_state(op) == PA_OPERATION_DONE;
        // Cancelling keeps the callback from running later into userdata that lives on the
        // caller's stack.
        if (!done)
            m_pulse.pa_operation_cancel(op);
        m_pulse.pa_operation_unref(op);
        return done;
    }

private:
    // One non-blocking iteration (block 0); a negative return means the loop failed or quit.
    bool turn() { return m_pulse.pa_mainloop_iterate(m_loop, 0, nullptr) >= 0; }

    const PulseLibrary &m_pulse;
    QDeadlineTimer m_deadline;
    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    bool m_connected = false;
    bool m_ready = false;
};

// This process's playback streams, as the sound server lists them.
struct OwnStream
{
    quint32 index;
    quint8 channels;
    // Queued buffer time plus the sink's own latency, in microseconds.
    qint64 latencyUs;
};

struct OwnStreams
{
    const PulseLibrary *pulse;
    QByteArray pid;
    std::vector<OwnStream> streams;
};

// Called per stream and once more with eol set; keeps only streams whose process-id property
// equals this process's id, compared as decimal text.
void onSinkInput(pa_context *, const pa_sink_input_info *info, int eol, void *data)
{
    auto *query = static_cast<OwnStreams *>(data);
    if (eol || !info)
        return;
    const char *pid = query->pulse->pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid || query->pid != pid)
        return;
    query->streams.push_back(
        {info->index, info->volume.channels, qint64(info->buffer_usec) + qint64(info->sink_usec)});
}

// Empty when the server did not answer in time.
std::optional<std::vector<OwnStream>> ownStreams(const PulseLibrary &pulse, Session &session)
{
    OwnStreams query{&pulse, QByteArray::number(qint64(::getpid())), {}};
    if (!session.finish(pulse.pa_context_get_sink_input_info_list(session.context(), &onSinkInput, &query)))
        return std::nullopt;
    return query.streams;
}

// Stores the server's verdict in the bool given as userdata; that bool stays false if the callback
// never runs.
void onSuccess(pa_context *, int success, void *data)
{
    *static_cast<bool *>(data) = success != 0;
}

struct SinkList
{
    QList<SoundServerSink> sinks;
    QString defaultSink;
};

void onSink(pa_context *, const pa_sink_info *info, int eol, void *data)
{
    if (eol || !info)
        return;
    static_cast<SinkList *>(data)->sinks.append(
        {QString::fromUtf8(info->name), QString::fromUtf8(info->description ? info->description : "")});
}

// Left empty when the server names no default sink.
void onServerInfo(pa_context *, const pa_server_info *info, void *data)
{
    if (info && info->default_sink_name)
        static_cast<SinkList *>(data)->defaultSink = QString::fromUtf8(info->default_sink_name);
}

} // namespace

std::optional<qint64> soundServerPlaybackLatencyUs(int timeoutMs)
{
    const PulseLibrary *pulse = PulseLibrary::get();
    if (!pulse)
        return std::nullopt;
    Session session(*pulse, timeoutMs);
    if (!session.ready())
        return std::nullopt;
    const std::optional<std::vector<OwnStream>> streams = ownStreams(*pulse, session);
    if (!streams || streams->empty())
        return std::nullopt;
    // The largest latency wins: streams at 40000 and 120000 µs give 120000.
    qint64 us = 0;
    for (const OwnStream &s : *streams)
        us = std::max(us, s.latencyUs);
    return us;
}

OwnStreamsFull setOwnStreamsFull(int timeoutMs)
{
    OwnStreamsFull result;
    const PulseLibrary *pulse = PulseLibrary::get();
    if (!pulse)
        return result;
    Session session(*pulse, timeoutMs);
    if (!session.ready())
        return result;
    const std::optional<std::vector<OwnStream>> streams = ownStreams(*pulse, session);
    if (!streams)
        return result;
    // found counts every own stream; set only those where both calls finished and the server
    // reported success for each.
    for (const OwnStream &s : *streams) {
        ++result.found;
        pa_cvolume full{};
        // At least one channel and no more than the values array holds; each channel gets
        // PA_VOLUME_NORM, the server's 100 %.
        full.channels = std::clamp<quint8>(s.channels, 1, PA_CHANNELS_MAX);
        for (int c = 0; c < full.channels; ++c)
            full.values[c] = PA_VOLUME_NORM;
        bool raised = false;
        bool unmuted = false;
        // The mute call is made only after the volume call succeeded; both spend the one session
        // deadline, so later streams may run out of time.
        if (session.finish(pulse->pa_context_set_sink_input_volume(session.context(), s.index, &full, &onSuccess,
                                                                   &raised))
            && session.finish(
                pulse->pa_context_set_sink_input_mute(session.context(), s.index, 0, &onSuccess, &unmuted))
            && raised && unmuted)
            ++result.set;
    }
    return result;
}

std::optional<SoundServerSinks> soundServerSinks(int timeoutMs)
{
    const PulseLibrary *pulse = PulseLibrary::get();
    if (!pulse)
        return std::nullopt;
    Session session(*pulse, timeoutMs);
    if (!session.ready())
        return std::nullopt;
    SinkList list;
    // Server info first for the default sink's name, then the sinks; either failing gives empty
    // rather than a partial list.
    if (!session.finish(pulse->pa_context_get_server_info(session.context(), &onServerInfo, &list))
        || !session.finish(pulse->pa_context_get_sink_info_list(session.context(), &onSink, &list)))
        return std::nullopt;
    return SoundServerSinks{list.sinks, list.defaultSink};
}

} // namespace hvi
