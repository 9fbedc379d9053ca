#include "monitorsettings.h"

#include "inivalues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <optional>

namespace hvi {

namespace {

// A whole number from min to max, or nothing.
std::optional<int> boundedInt(const QVariant &value, int min, int max)
{
    bool ok = false;
    const int n = value.toString().trimmed().toInt(&ok);
    if (!ok || n < min || n > max)
        return std::nullopt;
    return n;
}

} // namespace

MonitorSettings readMonitorSettings(const QString &path)
{
    MonitorSettings s;
    const QFileInfo info(path);
    if (!info.exists() || !info.isReadable())
        return s;
    QSettings ini(path, QSettings::IniFormat);
    const QString file = QDir::toNativeSeparators(path) + QStringLiteral(": ");

    const QVariant days = ini.value(QStringLiteral("History/RetentionDays"));
    if (days.isValid()) {
        if (const auto n = boundedInt(days, 1, 100 * 366))
            s.retentionDays = *n;
        else
            s.problems.append(file
                              + QCoreApplication::translate("hvi::MonitorSettings",
                                                            "[History] RetentionDays=%1 is not a number of days "
                                                            "from 1 on; keeping %2")
                                  .arg(days.toString())
                                  .arg(s.retentionDays));
    }

    const QVariant port = ini.value(QStringLiteral("Metrics/MetricsPort"));
    if (port.isValid() && !port.toString().trimmed().isEmpty()) {
        if (const auto n = boundedInt(port, 0, 65535))
            s.metricsPort = *n;
        else
            s.problems.append(file
                              + QCoreApplication::translate("hvi::MonitorSettings",
                                                            "[Metrics] MetricsPort=%1 is not a port from 0 to "
                                                            "65535; metrics stay off")
                                  .arg(port.toString()));
    }
    const QString address = ini.value(QStringLiteral("Metrics/MetricsAddress")).toString().trimmed();
    if (!address.isEmpty())
        s.metricsAddress = address;

    // A path, as the user wrote it (backslashes and all).
    const QString textFileKey = QStringLiteral("Metrics/TextFile");
    const QVariant textFile = ini.value(textFileKey);
    const IniFileLines lines(path);
    // Also when Qt's reader lost the line to a quote left open above it.
    if (textFile.isValid() || lines.raw(textFileKey)) {
        QString why;
        const QString settingsValue = textFile.metaType().id() == QMetaType::QStringList
                                          ? textFile.toStringList().join(QLatin1Char(','))
                                          : textFile.toString();
        if (const std::optional<QString> value = lines.literal(textFileKey, settingsValue, &why)) {
            const QString trimmed = value->trimmed();
            if (!trimmed.isEmpty() && QFileInfo(trimmed).isRelative())
                s.problems.append(file
                                  + QCoreApplication::translate("hvi::MonitorSettings",
                                                                "[Metrics] TextFile=%1 is not a full path; no "
                                                                "metrics file is written")
                                      .arg(trimmed));
            else
                s.metricsTextFile = trimmed;
        } else {
            s.problems.append(file
                              + QCoreApplication::translate("hvi::MonitorSettings",
                                                            "[Metrics] TextFile=%1 %2; no metrics file is written")
                                  .arg(lines.raw(textFileKey).value_or(QString()), why));
        }
    }

    const QVariant stale = ini.value(QStringLiteral("Desk/StaleAfter"));
    if (stale.isValid() && !stale.toString().trimmed().isEmpty()) {
        // At most a week: a reading older than that is stale by any measure.
        if (const auto n = boundedInt(stale, 0, 7 * 86400))
            s.staleAfter = *n;
        else
            s.problems.append(file
                              + QCoreApplication::translate("hvi::MonitorSettings",
                                                            "[Desk] StaleAfter=%1 is not a number of seconds from "
                                                            "0 to 604800; three sensor intervals are used")
                                  .arg(stale.toString()));
    }

    // Unquoted, Qt's reader gives a list of the words between the commas.
    const QVariant watch = ini.value(QStringLiteral("Desk/StartWatching"));
    const QStringList names = watch.metaType().id() == QMetaType::QStringList
                                  ? watch.toStringList()
                                  : watch.toString().split(QLatin1Char(','));
    for (const QString &name : names) {
        const QString word = name.trimmed().toLower();
        if (word.isEmpty())
            continue;
        const std::optional<Monitor> monitor = monitorFromName(word);
        if (!monitor)
            s.problems.append(file
                              + QCoreApplication::translate("hvi::MonitorSettings",
                                                            "[Desk] StartWatching: '%1' is not pool, sampling or "
                                                            "sensors; it is left out")
                                  .arg(name.trimmed()));
        else if (!s.startWatching.contains(*monitor))
            s.startWatching.append(*monitor);
    }

    // Unquoted, a name with commas comes as a list of its parts.
    const QVariant device = ini.value(QStringLiteral("Alarm/Device"));
    s.alarmDevice = (device.metaType().id() == QMetaType::QStringList ? device.toStringList().join(QStringLiteral(", "))
                                                                       : device.toString())
                        .trimmed();
    return s;
}

} // namespace hvi
