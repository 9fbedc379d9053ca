#!/bin/sh
# The conditioning record of a busy sensor given up on: a laboratory of
# READINGS (3 million) readings of sensor 65910101 over the last 30 days, a
# settings file with QueryTimeout=1, and `--report --since 30d --sensor
# 65910101` run RUNS (10) times. Each run must end with exit code 1 and the
# time-out message, never with a crash.
#
#   bench/slowreport.sh PROGRAM [RUNS] [READINGS]
#
# PROGRAM: build/app/hvi-lab-monitor, or the sanitizer build's. The
# laboratory is kept in $HVI_BENCH_DIR (default /tmp/hvi-slowreport) and
# reused while it has READINGS readings.
set -eu

program=${1:?usage: slowreport.sh PROGRAM [RUNS] [READINGS]}
runs=${2:-10}
readings=${3:-3000000}
dir=${HVI_BENCH_DIR:-/tmp/hvi-slowreport}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
lab=$dir/lab.db

have=$(sqlite3 "$lab" 'select count(*) from B_CTN_TEMPERATUREMOISTURE' 2>/dev/null || echo 0)
if [ "$have" != "$readings" ]; then
    rm -f "$lab"
    sqlite3 "$lab" < "$here/demo/schema.sql"
    # Evenly over the 30 days ending now, in the desk's local time.
    sqlite3 "$lab" "
        PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;
        DROP INDEX ix_tm_sensor;
        WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < $readings - 1)
        INSERT INTO B_CTN_TEMPERATUREMOISTURE (N_ID, D_TIME, N_TEMPERATURE, N_TEMPERATUREELIGIBLE,
            N_TEMPERATURESTDDIF, N_MOISTURE, N_MOISTUREELIGIBLE, N_MOISTURESTDDIF, N_SENSORID)
        SELECT i + 1, datetime('now', 'localtime', '-30 days', '+' || (i * 2592000 / $readings) || ' seconds'),
               20.0 + (i % 41 - 20) / 10.0, abs(i % 41 - 20) <= 15, 0, 65.0, 1, 0, 65910101 FROM k;
        CREATE INDEX ix_tm_sensor ON B_CTN_TEMPERATUREMOISTURE (N_SENSORID, N_ID);
        ANALYZE;" > /dev/null
fi
config=$dir/connection.ini
printf '[Database]\nDriver=QSQLITE\nDatabase=%s\nQueryTimeout=1\n' "$lab" > "$config"
chmod 600 "$config"

echo "slowreport: $(sqlite3 "$lab" 'select count(*), min(D_TIME), max(D_TIME) from B_CTN_TEMPERATUREMOISTURE') in $lab"
fine=0
i=1
while [ "$i" -le "$runs" ]; do
    set +e
    start=$(date +%s.%N)
    QT_QPA_PLATFORM=offscreen "$program" --config "$config" --report --since 30d --sensor 65910101 \
        > "$dir/out.csv" 2> "$dir/err.txt"
    code=$?
    end=$(date +%s.%N)
    set -e
    message=$(grep -v '^$' "$dir/err.txt" | head -n 3 | tr '\n' ' ')
    printf 'run %d: exit %d after %.1f s: %s\n' "$i" "$code" "$(echo "$end - $start" | bc)" "$message"
    if [ "$code" -eq 1 ] && grep -q 'did not answer within 1 s' "$dir/err.txt"; then
        fine=$((fine + 1))
    fi
    i=$((i + 1))
done
echo "slowreport: $fine of $runs runs ended with exit 1 and the time-out message"
[ "$fine" -eq "$runs" ]
