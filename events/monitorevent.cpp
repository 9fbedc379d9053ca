#include "monitorevent.h"

Q_LOGGING_CATEGORY(hvi::lcEvents, "hvi.events")

namespace hvi {

namespace {

QString quoted(const QString &text)
{
    if (!text.isEmpty() && !text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('"')))
        return text;
    QString escaped = text;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

QString monitorName(Monitor monitor)
{
    switch (monitor) {
    case Monitor::Pool:
        return QStringLiteral("pool");
    case Monitor::Sampling:
        return QStringLiteral("sampling");
    case Monitor::Sensors:
        return QStringLiteral("sensors");
    }
    return {};
}

std::optional<Monitor> monitorFromName(const QString &name)
{
    for (Monitor m : allMonitors) {
        if (monitorName(m) == name)
            return m;
    }
    return std::nullopt;
}

QString eventKindName(EventKind kind)
{
    switch (kind) {
    case EventKind::Alarm:
        return QStringLiteral("alarm");
    case EventKind::Failure:
        return QStringLiteral("failure");
    case EventKind::Recovery:
        return QStringLiteral("recovery");
    case EventKind::SwitchOn:
        return QStringLiteral("switch-on");
    case EventKind::SwitchOff:
        return QStringLiteral("switch-off");
    }
    return {};
}

std::optional<EventKind> eventKindFromName(const QString &name)
{
    for (EventKind k : {EventKind::Alarm, EventKind::Failure, EventKind::Recovery, EventKind::SwitchOn,
                        EventKind::SwitchOff}) {
        if (eventKindName(k) == name)
            return k;
    }
    return std::nullopt;
}

QString eventLogLine(const HistoryEvent &event)
{
    QString line = eventKindName(event.kind) + QStringLiteral(" monitor=") + monitorName(event.monitor);
    const std::pair<const char *, const QString *> fields[] = {
        {"value", &event.value}, {"limit", &event.limit}, {"sound", &event.sound}, {"detail", &event.detail}};
    for (const auto &[key, text] : fields) {
        if (!text->isEmpty())
            line += QLatin1Char(' ') + QLatin1String(key) + QLatin1Char('=') + quoted(*text);
    }
    return line;
}

} // namespace hvi
