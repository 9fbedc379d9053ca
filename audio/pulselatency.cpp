#include "pulselatency.h"

#include <QDeadlineTimer>
#include <QLibrary>

// Only its declarations: libpulse is loaded when first needed.
#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <algorithm>

namespace hvi {

namespace {

class PulseLibrary
{
public:
    // Null when libpulse cannot be loaded.
    static const PulseLibrary *get()
    {
        static const PulseLibrary loaded;
        return loaded.m_ok ? &loaded : nullptr;
    }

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
#undef HVI_PULSE_FUNCTION

private:
    PulseLibrary() : m_library(QStringLiteral("pulse"), 0)
    {
        bool ok = true;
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
        m_ok = ok;
    }

    QLibrary m_library;
    bool m_ok = false;
};

struct Query
{
    const PulseLibrary *pulse;
    QByteArray pid;
    std::optional<qint64> latencyUs;
};

void onSinkInput(pa_context *, const pa_sink_input_info *info, int eol, void *data)
{
    auto *query = static_cast<Query *>(data);
    if (eol || !info)
        return;
    const char *pid = query->pulse->pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid || query->pid != pid)
        return;
    const qint64 us = qint64(info->buffer_usec) + qint64(info->sink_usec);
    query->latencyUs = std::max(query->latencyUs.value_or(0), us);
}

} // namespace

std::optional<qint64> soundServerPlaybackLatencyUs(int timeoutMs)
{
    const PulseLibrary *pulse = PulseLibrary::get();
    if (!pulse)
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    pa_mainloop *loop = pulse->pa_mainloop_new();
    if (!loop)
        return std::nullopt;
    pa_context *context = pulse->pa_context_new(pulse->pa_mainloop_get_api(loop), "hvi-lab-monitor");
    Query query{pulse, QByteArray::number(qint64(::getpid())), std::nullopt};
    bool answered = false;
    // Each turn of the loop waits at most a few milliseconds, so that a
    // server that does not answer costs no more than the limit.
    const auto turn = [&] { return pulse->pa_mainloop_iterate(loop, 0, nullptr) >= 0; };
    if (context && pulse->pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        bool ready = false;
        while (!deadline.hasExpired()) {
            const pa_context_state_t state = pulse->pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || !turn())
                break;
            ::usleep(1000);
        }
        if (ready) {
            if (pa_operation *op = pulse->pa_context_get_sink_input_info_list(context, &onSinkInput, &query)) {
                while (pulse->pa_operation_get_state(op) == PA_OPERATION_RUNNING && !deadline.hasExpired()
                       && turn())
                    ::usleep(1000);
                answered = pulse->pa_operation_get_state(op) == PA_OPERATION_DONE;
                if (!answered)
                    pulse->pa_operation_cancel(op);
                pulse->pa_operation_unref(op);
            }
        }
        pulse->pa_context_disconnect(context);
    }
    if (context)
        pulse->pa_context_unref(context);
    pulse->pa_mainloop_free(loop);
    return answered ? query.latencyUs : std::nullopt;
}

} // namespace hvi
