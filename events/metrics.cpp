/*
 * Turns a MetricsSnapshot into Prometheus text exposition format. formatMetrics builds one Family
 * per metric and fills it with the pool values, then one sample per sensor and per monitor, and
 * finally joins the families in a fixed order. Each Family gathers its sample lines in a string of
 * its own and writes its HELP and TYPE header only when it holds a sample, so a family whose
 * values are all absent leaves no trace. MetricsBoard keeps the latest snapshot behind a mutex, so
 * one thread can set it while another copies it out to format.
 */
#include "metrics.h"

#include <QLocale>

namespace hvi {

namespace {

// Escapes a label value. Backslashes are doubled first; done later, they would double the
// backslashes just added for quotes and line feeds. For example a"b becomes a\"b.
QString labelValue(const QString &text)
{
    QString out = text;
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("\""), QLatin1String("\\\""))
        .replace(QLatin1String("\n"), QLatin1String("\\n"));
    return out;
}

QString number(double value)
{
    // The shortest text that reads back as the same double, so 21.5 is written as 21.5, not with
    // padding zeros.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString seconds(const QDateTime &time)
{
    // Seconds since the epoch with three decimals: 1700000000123 ms gives 1700000000.123.
    return QString::number(double(time.toMSecsSinceEpoch()) / 1000.0, 'f', 3);
}

// One metric family: its HELP and TYPE lines, then its samples.
class Family
{
public:
    // Each name gets the hvi_lab_ prefix. Type and help are kept as raw pointers, so they must
    // outlive the family, as the string literals passed here do.
    Family(QString name, const char *type, const char *help)
        : m_name(QStringLiteral("hvi_lab_") + std::move(name)), m_type(type), m_help(help)
    {
    }

    void add(const QString &labels, const QString &value)
    {
        m_samples += m_name;
        if (!labels.isEmpty())
            m_samples += QLatin1Char('{') + labels + QLatin1Char('}');
        m_samples += QLatin1Char(' ') + value + QLatin1Char('\n');
    }
    // An empty optional adds no sample: a value the snapshot lacks is left out rather than
    // reported as 0.
    void add(const QString &labels, std::optional<qint64> value)
    {
        if (value)
            add(labels, QString::number(*value));
    }
    void add(const QString &labels, std::optional<double> value)
    {
        if (value)
            add(labels, number(*value));
    }

    void writeTo(QString &out) const
    {
        if (m_samples.isEmpty())
            return;
        // %1 appears twice, so the name goes on both header lines.
        out += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n").arg(m_name, QString::fromUtf8(m_help),
                                                                  QLatin1String(m_type));
        out += m_samples;
    }

private:
    QString m_name;
    const char *m_type;
    const char *m_help;
    QString m_samples;
};

QString monitorLabel(Monitor m)
{
    return QStringLiteral("monitor=\"%1\"").arg(monitorName(m));
}

QString sensorLabel(const SensorMetrics &s)
{
    return QStringLiteral("sensor=\"%1\"").arg(labelValue(s.sensor));
}

} // namespace

QByteArray formatMetrics(const MetricsSnapshot &s)
{
    Family maxProcesses(QStringLiteral("pool_max_processes"), "gauge",
                        "Configured maximum of server processes (最大进程数).");
    Family maxSessions(QStringLiteral("pool_max_sessions"), "gauge", "Configured maximum of sessions (最大会话数).");
    Family curProcesses(QStringLiteral("pool_current_processes"), "gauge",
                        "Current number of server processes (当前进程数).");
    Family curSessions(QStringLiteral("pool_current_sessions"), "gauge", "Current number of sessions (当前会话数).");
    Family processLimit(QStringLiteral("pool_process_alarm_limit"), "gauge",
                        "Process count at which the pool alarm sounds (进程报警数).");
    Family pending(QStringLiteral("sampling_pending_checks"), "gauge",
                   "Lots waiting for their sampling check (当前抽检个数).");
    Family pendingLimit(QStringLiteral("sampling_pending_alarm_limit"), "gauge",
                        "Pending count at which the sampling alarm sounds (抽检报警数).");
    // Pool families have no labels, so each holds at most one line.
    maxProcesses.add({}, s.maxProcesses);
    maxSessions.add({}, s.maxSessions);
    curProcesses.add({}, s.currentProcesses);
    curSessions.add({}, s.currentSessions);
    processLimit.add({}, s.processAlarmLimit);
    pending.add({}, s.pendingChecks);
    pendingLimit.add({}, s.pendingAlarmLimit);

    Family temperature(QStringLiteral("sensor_temperature_celsius"), "gauge",
                       "Latest temperature of the sensor in the list (温度).");
    Family temperatureDeviation(QStringLiteral("sensor_temperature_deviation_celsius"), "gauge",
                                "Temperature deviation of the sensor's latest reading (温度超差).");
    Family humidity(QStringLiteral("sensor_humidity_percent"), "gauge",
                    "Latest relative humidity of the sensor in the list (湿度).");
    Family humidityDeviation(QStringLiteral("sensor_humidity_deviation_percent"), "gauge",
                             "Humidity deviation of the sensor's latest reading (湿度超差).");
    Family readingTime(QStringLiteral("sensor_reading_timestamp_seconds"), "gauge",
                       "Time of the sensor's latest reading in the list (时间).");
    for (const SensorMetrics &sensor : s.sensors) {
        const QString label = sensorLabel(sensor);
        temperature.add(label, sensor.temperature);
        temperatureDeviation.add(label, sensor.temperatureDeviation);
        humidity.add(label, sensor.humidity);
        humidityDeviation.add(label, sensor.humidityDeviation);
        // A sensor without a valid reading time gets no timestamp line.
        if (sensor.time.isValid())
            readingTime.add(label, seconds(sensor.time));
    }

    Family alarms(QStringLiteral("alarms_total"), "counter", "Alarms sounded since the monitor started.");
    Family on(QStringLiteral("monitor_on"), "gauge", "1 while the monitor's switch is ticked.");
    Family lastOk(QStringLiteral("monitor_last_tick_success"), "gauge",
                  "1 when the monitor's last tick read its values, 0 when it failed.");
    Family lastSuccess(QStringLiteral("monitor_last_success_timestamp_seconds"), "gauge",
                       "Time of the monitor's last successful tick.");
    // Each monitor in allMonitors gets alarms and on lines. Last-tick and last-success lines
    // appear only once the monitor has such a result.
    for (Monitor m : allMonitors) {
        const MonitorMetrics &mm = s.monitor(m);
        const QString label = monitorLabel(m);
        alarms.add(label, QString::number(mm.alarms));
        on.add(label, QString::number(mm.on ? 1 : 0));
        if (mm.lastTickOk)
            lastOk.add(label, QString::number(*mm.lastTickOk ? 1 : 0));
        if (mm.lastSuccess.isValid())
            lastSuccess.add(label, seconds(mm.lastSuccess));
    }

    QString out;
    // This list, not the order in which the families were filled, decides the order of the output.
    for (const Family *f : {&maxProcesses, &maxSessions, &curProcesses, &curSessions, &processLimit, &pending,
                            &pendingLimit, &temperature, &temperatureDeviation, &humidity, &humidityDeviation,
                            &readingTime, &alarms, &on, &lastOk, &lastSuccess})
        f->writeTo(out);
    // Converted to UTF-8 once at the end, which also encodes the non-ASCII help texts.
    return out.toUtf8();
}

void MetricsBoard::set(const MetricsSnapshot &snapshot)
{
    // The whole snapshot is copied under the mutex, so snapshot() never returns a half-updated
    // one.
    QMutexLocker lock(&m_mutex);
    m_snapshot = snapshot;
}

MetricsSnapshot MetricsBoard::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_snapshot;
}

} // namespace hvi
