#pragma once
// A metrics snapshot with a sample in every family, for the tests of the
// text format and of the server.

#include "metricsboard.h"

namespace hvi::test {

inline MetricsSnapshot fullSnapshot()
{
    MetricsSnapshot s;
    s.maxProcesses = 300;
    s.maxSessions = 472;
    s.currentProcesses = 215;
    s.currentSessions = 200;
    s.processAlarmLimit = 210;
    s.pendingChecks = 20;
    s.pendingAlarmLimit = 32;
    SensorMetrics sensor;
    sensor.sensor = QStringLiteral("65910101");
    sensor.time = QDateTime::fromSecsSinceEpoch(1425708309);
    sensor.temperature = 21.5;
    sensor.temperatureDeviation = 0;
    sensor.humidity = 65;
    sensor.humidityDeviation = 0.5;
    sensor.ageSeconds = 12.5;
    s.sensors.append(sensor);
    s.monitor(Monitor::Pool) = {true, true, QDateTime::fromMSecsSinceEpoch(1700000000250), 3, true, false};
    s.monitor(Monitor::Sampling) = {true, false, {}, 0, false, true};
    s.readingsPerSensor = 2;
    s.staleAfterSeconds = 180;
    s.staleness = {{QStringLiteral("65910101"), false}, {QStringLiteral("65910102"), true}};
    s.version = QStringLiteral("1.0");
    return s;
}

} // namespace hvi::test
