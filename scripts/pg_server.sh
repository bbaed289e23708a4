#!/usr/bin/env bash
# A private PostgreSQL server for tests and benchmarks: a cluster in DIR owned by the
# postgres user, reached only through a Unix socket in DIR (no TCP port), trusting local
# connections.
#
#   scripts/pg_server.sh start DIR   # prints the store URI to use (ORMILE_TEST_PG)
#   scripts/pg_server.sh stop DIR    # stops the server and removes DIR
#
# DIR is made when missing (mktemp -d is a good choice). Run as root (the server runs as
# postgres) or as the user who is to own the server. The server does not flush its writes to
# the disk (fsync off: a test server's data is thrown away); ORMILE_PG_FSYNC=on keeps the
# server's default, as the benchmarks do for a fair comparison with the files.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [[ -z "$cmd" || -z "$dir" ]]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
if [[ -z "$bin" || ! -x "$bin/initdb" ]]; then
  echo "$0: no PostgreSQL server installed (/usr/lib/postgresql/*/bin; apt-get install postgresql)" >&2
  exit 1
fi

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

owner=$([[ $(id -u) -eq 0 ]] && echo postgres || id -un)

fsync="-c fsync=off"
[[ "${ORMILE_PG_FSYNC:-off}" == "on" ]] && fsync=""

case "$cmd" in
  start)
    mkdir -p "$dir"
    [[ $(id -u) -eq 0 ]] && chown postgres "$dir"
    chmod 700 "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U "$owner" -E UTF8 --locale=C.UTF-8 \
      --auth-local=trust --auth-host=reject >"$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2
      exit 1
    }
    # One role must give its password (the tests of a refused password); everything else
    # on the socket is trusted.
    { echo "local all ormile_password scram-sha-256"; cat "$dir/data/pg_hba.conf"; } >"$dir/hba"
    cat "$dir/hba" >"$dir/data/pg_hba.conf" && rm -f "$dir/hba"
    as_owner "$bin/pg_ctl" -D "$dir/data" -w -l "$dir/server.log" \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c max_connections=200 $fsync" \
      start >/dev/null || {
      cat "$dir/server.log" >&2
      exit 1
    }
    as_owner "$bin/psql" -X -q -h "$dir" -U "$owner" -d postgres \
      -c "CREATE ROLE ormile_password LOGIN PASSWORD 'right'" >/dev/null
    echo "postgresql:///postgres?host=$dir&user=$owner"
    ;;
  stop)
    if [[ -d "$dir/data" ]]; then
      as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
