/*
 * Writes a MetricsSnapshot as Prometheus text exposition format into one UTF-8 buffer.
 * formatMetrics first builds every sensor's label once, end to end in a single buffer, and records
 * the offset where each ends. It then drives a Writer through the families in a fixed order: pool
 * values, per-sensor gauges, per-monitor gauges, then the derived staleness, alarm and build
 * figures. Writer remembers the current family and writes its HELP and TYPE lines at its first
 * sample, so family() must come before that family's samples, and a family without samples is left
 * out. MetricsBoard keeps the latest snapshot under a mutex.
 */
#include "metricsboard.h"

#include <QLocale>

#include <charconv>

namespace hvi {

namespace {

// A label's value as the format wants it: backslash, quote and line feed
// escaped. Most labels need none, and are copied as they are.
QByteArray labelValue(const QString &text)
{
    QByteArray out = text.toUtf8();
    if (!out.contains('\\') && !out.contains('"') && !out.contains('\n'))
        return out;
    // Backslashes go first so that the backslashes added for quotes and line feeds are not doubled
    // again: a"b becomes a\"b.
    out.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
    return out;
}

QByteArray number(double value)
{
    // The shortest text that reads back as the same double.
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// Milliseconds since the epoch as seconds with three decimals, exactly
// (what QByteArray::number(ms / 1000.0, 'f', 3) writes), without a heap
// allocation of its own.
void appendSeconds(QByteArray &out, qint64 ms)
{
    // The sign is written by hand so that the second and fraction arithmetic below works on a
    // non-negative value: -1500 ms becomes -1.500.
    if (ms < 0) {
        out.append('-');
        ms = -ms; // far from the smallest qint64 for any date QDateTime holds
    }
    char digits[24];
    // Whole seconds first: 1700000000123 ms writes 1700000000. Then the remainder 123 follows as
    // three zero-padded digits, so 5 ms gives .005. Twenty-four characters hold any qint64's
    // digits.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, ms / 1000);
    out.append(digits, end - digits).append('.');
    const int fraction = int(ms % 1000);
    out.append(char('0' + fraction / 100)).append(char('0' + fraction / 10 % 10)).append(char('0' + fraction % 10));
}

// The text, written as UTF-8 bytes straight into one buffer sized up front:
// a scrape of a thousand sensors makes five thousand sample lines, and
// buffers of their own per family, or per value, would cost more than the
// lines themselves.
class Writer
{
public:
    // The size is only an estimate from formatMetrics; appends still grow the buffer past it.
    explicit Writer(qsizetype size) { m_out.reserve(size); }

    // A family's HELP and TYPE lines, written before its first sample only:
    // a family without a sample is left out.
    void family(const char *name, const char *type, const char *help)
    {
        // Only pointers are kept, so the strings must stay alive while this family is written, as
        // the literals passed here do. Clearing m_headed makes the next sample write this family's
        // header first.
        m_name = name;
        m_type = type;
        m_help = help;
        m_headed = false;
    }

    void sample(QByteArrayView labels, QByteArrayView value)
    {
        start(labels);
        m_out.append(value).append('\n');
    }
    void sample(QByteArrayView labels, std::optional<qint64> value)
    {
        if (!value)
            return;
        start(labels);
        char digits[24];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *value);
        m_out.append(digits, end - digits).append('\n');
    }
    void sample(QByteArrayView labels, std::optional<double> value)
    {
        if (value)
            sample(labels, QByteArrayView(number(*value)));
    }
    void seconds(QByteArrayView labels, const QDateTime &time)
    {
        start(labels);
        // Callers check isValid() first; this writes whatever milliseconds the time gives.
        appendSeconds(m_out, time.toMSecsSinceEpoch());
        m_out.append('\n');
    }

    // Moves the buffer out and leaves the writer empty; call it once, after the last sample.
    QByteArray take() { return std::move(m_out); }

private:
    // The sample line up to its value.
    void start(QByteArrayView labels)
    {
        if (!m_headed) {
            m_headed = true;
            // The header uses the name, type and help given to the last family() call.
            m_out.append("# HELP hvi_lab_").append(m_name).append(' ').append(m_help).append('\n');
            m_out.append("# TYPE hvi_lab_").append(m_name).append(' ').append(m_type).append('\n');
        }
        m_out.append("hvi_lab_").append(m_name);
        // Labels arrive already joined and escaped but without braces; an empty view gives the
        // bare form, such as hvi_lab_pool_max_sessions 50.
        if (!labels.isEmpty())
            m_out.append('{').append(labels).append('}');
        m_out.append(' ');
    }

    QByteArray m_out;
    const char *m_name = "";
    const char *m_type = "";
    const char *m_help = "";
    bool m_headed = false;
};

QByteArray monitorLabel(Monitor m)
{
    return "monitor=\"" + monitorName(m).toUtf8() + '"';
}

} // namespace

QByteArray formatMetrics(const MetricsSnapshot &s)
{
    // Every sensor's label, made once into one buffer.
    QByteArray labelText;
    QList<qsizetype> labelEnds;
    labelEnds.reserve(s.sensors.size());
    for (const SensorMetrics &sensor : s.sensors) {
        // Labels are appended with no separator; labelEnds records where each one ends. With
        // sensor A (watched) and sensor B the text is sensor="A",watched="true"sensor="B", with
        // ends 25 and 35.
        labelText.append("sensor=\"").append(labelValue(sensor.sensor)).append('"');
        if (sensor.watched)
            labelText.append(",watched=\"true\"");
        labelEnds.append(labelText.size());
    }
    const auto label = [&](qsizetype i) {
        // Sensor i's label runs from the previous end (0 for the first) to its own end; with ends
        // 25 and 35, sensor 1's label is bytes 25 to 34.
        const qsizetype from = i == 0 ? 0 : labelEnds.at(i - 1);
        return QByteArrayView(labelText).sliced(from, labelEnds.at(i) - from);
    };

    // Estimate: 4096 bytes for the fixed families, plus, for each of the six per-sensor families,
    // every label and about 64 bytes per sensor line.
    Writer w(4096 + 6 * (labelText.size() + s.sensors.size() * 64));
    w.family("pool_max_processes", "gauge", "Configured maximum of server processes (最大进程数).");
    w.sample({}, s.maxProcesses);
    w.family("pool_max_sessions", "gauge", "Configured maximum of sessions (最大会话数).");
    w.sample({}, s.maxSessions);
    w.family("pool_current_processes", "gauge", "Current number of server processes (当前进程数).");
    w.sample({}, s.currentProcesses);
    w.family("pool_current_sessions", "gauge", "Current number of sessions (当前会话数).");
    w.sample({}, s.currentSessions);
    w.family("pool_process_alarm_limit", "gauge", "Process count at which the pool alarm sounds (进程报警数).");
    w.sample({}, s.processAlarmLimit);
    w.family("sampling_pending_checks", "gauge", "Lots waiting for their sampling check (当前抽检个数).");
    w.sample({}, s.pendingChecks);
    w.family("sampling_pending_alarm_limit", "gauge", "Pending count at which the sampling alarm sounds (抽检报警数).");
    w.sample({}, s.pendingAlarmLimit);

    // One family with one call per sensor, in the snapshot's order. The write callback decides
    // whether a sensor gets a line, so a sensor lacking that value is skipped in that family only.
    const auto perSensor = [&](const char *name, const char *help, const auto &write) {
        w.family(name, "gauge", help);
        for (qsizetype i = 0; i < s.sensors.size(); ++i)
            write(label(i), s.sensors.at(i));
    };
    perSensor("sensor_temperature_celsius", "Latest temperature of the sensor in the list (温度).",
              [&](QByteArrayView l, const SensorMetrics &m) { w.sample(l, m.temperature); });
    perSensor("sensor_temperature_deviation_celsius",
              "Temperature deviation of the sensor's latest reading (温度超差).",
              [&](QByteArrayView l, const SensorMetrics &m) { w.sample(l, m.temperatureDeviation); });
    perSensor("sensor_humidity_percent", "Latest relative humidity of the sensor in the list (湿度).",
              [&](QByteArrayView l, const SensorMetrics &m) { w.sample(l, m.humidity); });
    perSensor("sensor_humidity_deviation_percent", "Humidity deviation of the sensor's latest reading (湿度超差).",
              [&](QByteArrayView l, const SensorMetrics &m) { w.sample(l, m.humidityDeviation); });
    perSensor("sensor_reading_timestamp_seconds", "Time of the sensor's latest reading in the list (时间).",
              [&](QByteArrayView l, const SensorMetrics &m) {
                  if (m.time.isValid())
                      w.seconds(l, m.time);
              });

    const auto perMonitor = [&](const char *name, const char *type, const char *help, const auto &write) {
        w.family(name, type, help);
        for (Monitor m : allMonitors)
            write(QByteArrayView(monitorLabel(m)), s.monitor(m));
    };
    perMonitor("alarms_total", "counter", "Alarms sounded since the monitor started.",
               [&](QByteArrayView l, const MonitorMetrics &m) { w.sample(l, QByteArrayView(QByteArray::number(m.alarms))); });
    perMonitor("monitor_on", "gauge", "1 while the monitor's switch is ticked.",
               [&](QByteArrayView l, const MonitorMetrics &m) { w.sample(l, std::optional<qint64>(m.on ? 1 : 0)); });
    perMonitor("monitor_last_tick_success", "gauge",
               "1 when the monitor's last tick read its values, 0 when it failed.",
               [&](QByteArrayView l, const MonitorMetrics &m) {
                   if (m.lastTickOk)
                       w.sample(l, std::optional<qint64>(*m.lastTickOk ? 1 : 0));
               });
    perMonitor("monitor_last_success_timestamp_seconds", "gauge", "Time of the monitor's last successful tick.",
               [&](QByteArrayView l, const MonitorMetrics &m) {
                   if (m.lastSuccess.isValid())
                       w.seconds(l, m.lastSuccess);
               });

    // What the desk's episodes and its stale check make of the values.
    perSensor("sensor_reading_age_seconds",
              "Age of the sensor's latest reading in the list at the last sensor tick.",
              [&](QByteArrayView l, const SensorMetrics &m) { w.sample(l, m.ageSeconds); });
    // Staleness comes from its own list rather than s.sensors, so its label is built here and
    // always carries watched="true".
    w.family("sensor_stale", "gauge",
             "1 while the watched sensor's latest reading is older than the stale time, or missing.");
    for (const SensorStaleness &st : s.staleness)
        w.sample(QByteArrayView("sensor=\"" + labelValue(st.sensor) + "\",watched=\"true\""),
                 std::optional<qint64>(st.stale ? 1 : 0));
    w.family("sensor_stale_after_seconds", "gauge",
             "Age at which a watched sensor's latest reading is stale ([Desk] StaleAfter); 0: never.");
    w.sample({}, s.staleAfterSeconds);
    w.family("sensors_readings_per_sensor", "gauge",
             "Readings per sensor the sensor alarm checks (温湿度报警点数, the N in force).");
    w.sample({}, s.readingsPerSensor);
    perMonitor("alarm_active", "gauge", "1 while a breach of the monitor's limit is under way (an alarm episode).",
               [&](QByteArrayView l, const MonitorMetrics &m) {
                   w.sample(l, std::optional<qint64>(m.alarmActive ? 1 : 0));
               });
    perMonitor("monitor_blind", "gauge",
               "1 while the monitor is blind: 3 failing ticks in a row, or a stale watched sensor.",
               [&](QByteArrayView l, const MonitorMetrics &m) { w.sample(l, std::optional<qint64>(m.blind ? 1 : 0)); });
    w.family("alarm_level_raised", "gauge",
             "1 when the last alarm read the loudspeakers back at full volume, 0 when it could not raise them.");
    // Without a result in the snapshot the family gets no sample, and so no header.
    if (s.alarmLevelRaised)
        w.sample({}, std::optional<qint64>(*s.alarmLevelRaised ? 1 : 0));
    // build_info is a single gauge that is always 1 and carries the version as a label. An empty
    // version leaves the family out.
    if (!s.version.isEmpty()) {
        w.family("build_info", "gauge", "Always 1; the program's version as a label.");
        w.sample(QByteArrayView("version=\"" + labelValue(s.version) + '"'), QByteArrayView("1"));
    }
    return w.take();
}

void MetricsBoard::set(const MetricsSnapshot &snapshot)
{
    QMutexLocker lock(&m_mutex);
    // The whole snapshot is replaced under the mutex, so a reader in snapshot() gets either the
    // old snapshot or the new one, never a mix.
    m_snapshot = snapshot;
}

MetricsSnapshot MetricsBoard::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_snapshot;
}

} // namespace hvi
