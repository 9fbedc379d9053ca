#pragma once
// A night at the laboratory as history events, and a history file that
// holds them: the fixture of the --history printer and the history window.

#include "eventhistory.h"

#include <QList>
#include <QTest>

namespace hvi::test {

inline HistoryEvent historyEvent(const QDateTime &time, Monitor m, EventKind k, const QString &value = {},
                   const QString &limit = {}, const QString &sound = {}, const QString &detail = {})
{
    return HistoryEvent{time, m, k, value, limit, sound, detail};
}

// A night at the laboratory, oldest first.
inline QList<HistoryEvent> night(const QDateTime &end)
{
    const auto at = [&](int minutesBefore) { return end.addSecs(-60LL * minutesBefore); };
    return {
        historyEvent(at(182), Monitor::Pool, EventKind::SwitchOn, {}, {}, {}, QStringLiteral("连结池监测")),
        historyEvent(at(168), Monitor::Pool, EventKind::Alarm, QStringLiteral("215"), QStringLiteral("210"),
              QStringLiteral("jcs.wav"), QStringLiteral("current processes >= limit")),
        historyEvent(at(140), Monitor::Sampling, EventKind::Failure, QStringLiteral("失败"), {}, {},
              QStringLiteral("the pending count could not be read, or the limit is not a number")),
        historyEvent(at(110), Monitor::Sampling, EventKind::Recovery, QStringLiteral("20"), {}, {},
              QStringLiteral("pending checks")),
        historyEvent(at(50), Monitor::Sensors, EventKind::Alarm, QStringLiteral("2"), QStringLiteral("2"),
              QStringLiteral("wsd.wav"), QStringLiteral("a watched sensor has no reading in tolerance")),
    };
}

inline void writeEvents(const QString &path, const QList<HistoryEvent> &events)
{
    EventHistory history(path, 100000);
    for (const HistoryEvent &e : events)
        history.append(e);
    QVERIFY(history.waitForIdle());
    QVERIFY(!history.hasFailed());
}

} // namespace hvi::test
