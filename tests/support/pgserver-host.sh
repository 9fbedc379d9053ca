#!/bin/sh
# A private PostgreSQL 15 server for the Windows build's tests under Wine:
# the server is a Linux program, so the Windows test asks this script (run
# through Wine, which starts Linux programs too) to start, stop and remove
# it. Wine does not hand a Linux program's exit code back reliably, so each
# command ends by writing DIR/status: "ok", or "failed: why".
#
#   pgserver-host.sh start DIR        initdb, start on a free loopback port, create
#                                     the laboratory's views; writes DIR/port,
#                                     DIR/password (user insuser) and
#                                     DIR/admin-password (superuser hviadmin)
#   pgserver-host.sh stop DIR         fast shutdown, waits until it is down
#   pgserver-host.sh start-again DIR  the same server on the same port
#   pgserver-host.sh destroy DIR      stops it and removes its files
#
# The objects are those of tests/support/pgserver.cpp (the Linux fixture):
# v$parameter, v$process, v$session and b_ctn_autolot, so the monitor's
# statements run verbatim. Run as root, the server runs as the postgres user.
set -u
[ $# -eq 2 ] || { echo "usage: $0 start|stop|start-again|destroy DIR" >&2; exit 2; }
command=$1
dir=$2
bin=/usr/lib/postgresql/15/bin
data=$dir/pg/data

status() { printf '%s\n' "$1" >"$dir/status"; }
fail() { status "failed: $1"; exit 1; }
as_postgres() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
pg_start() {
  as_postgres "$bin/pg_ctl" -D "$data" -l "$dir/pg/server.log" -w -t 30 \
    -o "-k $dir/pg -p $(cat "$dir/port") -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off" \
    start >>"$dir/pg/pg_ctl.log" 2>&1
}
admin_sql() { # database, then psql arguments
  db=$1
  shift
  PGPASSWORD=$(cat "$dir/admin-password") "$bin/psql" -X -q -h 127.0.0.1 -p "$(cat "$dir/port")" -U hviadmin \
    -d "$db" -v ON_ERROR_STOP=1 "$@" >>"$dir/pg/psql.log" 2>&1
}
word() { od -An -N12 -tx1 /dev/urandom | tr -d ' \n'; }

rm -f "$dir/status"
case $command in
start)
  [ -x "$bin/initdb" ] || fail "$bin/initdb is missing (Debian package postgresql-15)"
  mkdir -p "$dir/pg" || fail "cannot create $dir/pg"
  chmod 755 "$dir" "$dir/pg"
  word >"$dir/password"
  word >"$dir/admin-password"
  cp "$dir/admin-password" "$dir/pg/pwfile"
  if [ "$(id -u)" = 0 ]; then chown -R postgres "$dir/pg"; fi
  as_postgres "$bin/initdb" -D "$data" -U hviadmin -A scram-sha-256 --pwfile="$dir/pg/pwfile" --locale=C -E UTF8 \
    --no-sync --no-instructions >"$dir/pg/initdb.log" 2>&1 || fail "initdb: $(tail -3 "$dir/pg/initdb.log")"
  started=no
  for _ in 1 2 3 4 5; do
    echo $((20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000)) >"$dir/port"
    if pg_start; then started=yes; break; fi
  done
  [ $started = yes ] || fail "pg_ctl start: $(tail -3 "$dir/pg/server.log" 2>/dev/null)"
  admin_sql postgres -c "create role insuser login password '$(cat "$dir/password")'" \
    -c "create database cotton owner insuser" || fail "create role and database: $(tail -3 "$dir/pg/psql.log")"
  admin_sql cotton <<'SQL' || fail "create the objects: $(tail -3 "$dir/pg/psql.log")"
create table v$parameter (name text primary key, value text);
insert into v$parameter values ('processes', '300'), ('sessions', '472');
create view v$process as select pid from pg_stat_activity;
create view v$session as select pid as sid, usename as username, application_name as program
  from pg_stat_activity where backend_type = 'client backend';
create table b_ctn_autolot (N_ID serial primary key, N_ISCHECKED int not null default 0);
insert into b_ctn_autolot (N_ISCHECKED) values (1), (0), (0);
grant select on all tables in schema public to insuser;
SQL
  ;;
stop)
  as_postgres "$bin/pg_ctl" -D "$data" -m fast -w -t 30 stop >>"$dir/pg/pg_ctl.log" 2>&1 || fail "pg_ctl stop"
  ;;
start-again)
  pg_start || fail "pg_ctl start: $(tail -3 "$dir/pg/server.log" 2>/dev/null)"
  ;;
destroy)
  if [ -f "$data/postmaster.pid" ]; then
    as_postgres "$bin/pg_ctl" -D "$data" -m immediate -w -t 30 stop >>"$dir/pg/pg_ctl.log" 2>&1
  fi
  rm -rf "$dir/pg"
  ;;
*)
  echo "unknown command: $command" >&2
  exit 2
  ;;
esac
status ok
