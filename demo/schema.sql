-- The tables and views that the monitor reads, as an SQLite stand-in for the
-- laboratory's Oracle schema. Column types are ones Oracle accepts too; they
-- are chosen so that Qt's SQLite driver reports numbers as numbers
-- (INTEGER, FLOAT) and texts as texts (VARCHAR2, DATE).

-- Oracle's dynamic performance views, as plain tables the simulator updates.
CREATE TABLE IF NOT EXISTS "v$parameter" (
    name  VARCHAR2(80) PRIMARY KEY,
    value VARCHAR2(512)
);
CREATE TABLE IF NOT EXISTS "v$process" (
    pid      INTEGER PRIMARY KEY,
    program  VARCHAR2(48)
);
CREATE TABLE IF NOT EXISTS "v$session" (
    sid      INTEGER PRIMARY KEY,
    username VARCHAR2(30),
    program  VARCHAR2(48)
);

-- Automatic lots waiting for their sampling check (N_ISCHECKED = 1).
CREATE TABLE IF NOT EXISTS b_ctn_autolot (
    N_ID        INTEGER PRIMARY KEY,
    C_LOTNO     VARCHAR2(30),
    D_CREATED   DATE,
    N_ISCHECKED INTEGER
);

-- One row per reading of a temperature and humidity sensor.
CREATE TABLE IF NOT EXISTS B_CTN_TEMPERATUREMOISTURE (
    N_ID                  INTEGER PRIMARY KEY,
    D_TIME                DATE,
    N_TEMPERATURE         FLOAT,
    N_TEMPERATUREELIGIBLE INTEGER,
    N_TEMPERATURESTDDIF   FLOAT,
    N_MOISTURE            FLOAT,
    N_MOISTUREELIGIBLE    INTEGER,
    N_MOISTURESTDDIF      FLOAT,
    N_SENSORID            INTEGER
);
CREATE INDEX IF NOT EXISTS ix_tm_sensor ON B_CTN_TEMPERATUREMOISTURE (N_SENSORID, N_ID);
