#pragma once
// Every statement the monitor sends, in one place. The texts go to the
// laboratory's server exactly as it has always received them, trailing blanks
// included; the readings and aggregation statements take N for %d
// (ReadingsStatement, AggregationStatement in Un_WSDMonitor.h).

#include <QString>

namespace hvi::sql {

// Connection pool, each run through QueryScalar.
inline const QString MaxProcesses = QStringLiteral("select value from v$parameter where name = 'processes' ");
inline const QString MaxSessions = QStringLiteral("select value from v$parameter where name = 'sessions'  ");
inline const QString CurrentProcesses = QStringLiteral("select count(*) from v$process");
inline const QString CurrentSessions = QStringLiteral("select count(*) from v$session");

// Pending sampling checks; the first column is read, its name plays no part.
inline const QString PendingCount = QStringLiteral("select count(*) as ct from b_ctn_autolot where N_ISCHECKED=1");

// The latest %d readings of every sensor, ten columns, sorted by sensor.
inline const QString ReadingsTemplate = QStringLiteral(
    "select *  from  ( select  N_ID,D_TIME,N_TEMPERATURE,N_TEMPERATUREELIGIBLE,N_TEMPERATURESTDDIF,  N_MOISTURE,N_MOISTUREELIGIBLE,N_MOISTURESTDDIF,N_SENSORID,  row_number() over(partition by N_SENSORID order by N_ID desc)  myid  from B_CTN_TEMPERATUREMOISTURE  )  where myid<=%d order by N_SENSORID ");

// Per sensor over its latest %d readings: the eligibility sums.
inline const QString AggregationTemplate = QStringLiteral(
    "SELECT N_SENSORID, Max(N_ID) N_MAXID, Max(D_TIME) N_MAXID, SUM(N_TEMPERATUREELIGIBLE) N_SUMTEMPERA, SUM(N_MOISTUREELIGIBLE) N_SUMMOIS  FROM (SELECT * FROM  (SELECT N_ID,D_TIME,N_TEMPERATUREELIGIBLE,N_MOISTUREELIGIBLE,N_SENSORID, ROW_NUMBER() OVER(PARTITION BY N_SENSORID ORDER BY N_ID DESC) MYID  FROM B_CTN_TEMPERATUREMOISTURE) WHERE MYID<=%d ORDER BY N_SENSORID)  GROUP BY N_SENSORID ");

} // namespace hvi::sql
