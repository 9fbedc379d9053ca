#pragma once
// The settings of the monitor's own additions, in the same INI file as the
// connection settings (connectionSettingsPath()):
//
//   [History]
//   RetentionDays=90          ; events older than this many days are removed
//
//   [Metrics]
//   MetricsPort=9464          ; serve /metrics for Prometheus; absent or 0: off
//   MetricsAddress=127.0.0.1  ; the address to listen on; loopback by default
//   TextFile=C:\metrics\hvi.prom ; also write the metrics to this file
//
//   [Desk]
//   StaleAfter=180            ; seconds after which a watched sensor's newest
//                             ; reading is stale; absent: 3 x the sensor
//                             ; interval; 0: never
//   StartWatching=pool,sampling,sensors ; switches ticked once the window
//                             ; shows; absent or empty: none
//
//   [Alarm]
//   Device=Speakers           ; the output device the alarm plays on and
//                             ; raises: its name or a part of it, as the
//                             ; system shows it; absent or empty: the
//                             ; system's default output
//
// Only these keys are read here; the [Database] group, and its password, are
// left to readConnectionSettings.

#include "monitorevent.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace hvi {

struct MonitorSettings
{
    int retentionDays = 90;
    int metricsPort = 0; // 0: no metrics
    QString metricsAddress = QStringLiteral("127.0.0.1");
    // The file the metrics are written to after every tick; empty: none.
    QString metricsTextFile;
    // Seconds; staleAfterDefault: three sensor intervals; 0: never stale.
    static constexpr int staleAfterDefault = -1;
    int staleAfter = staleAfterDefault;
    // The monitors whose switches are ticked after the window shows, in
    // the order given.
    QList<Monitor> startWatching;
    // [Alarm] Device=, trimmed; empty: the system's default output.
    QString alarmDevice;
    // Values that were refused (and replaced by their default), one message
    // each, fit for the log: they name the file, the key and the value,
    // nothing else.
    QStringList problems;
};

// Reads the file at path (see inireader.h for how a value is read); a missing
// file gives the defaults. Never raises: a bad value is replaced by its
// default and listed in problems, and so is a file that cannot be read as
// settings at all.
[[nodiscard]] MonitorSettings readMonitorSettings(const QString &path);

} // namespace hvi
