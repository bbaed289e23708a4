#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; then the store, table
# and relation tests again under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# sharing tests under ThreadSanitizer. Exit status 0 only when everything passed.
#
# The store, tables, relations and sharing tests run twice: on the SQLite files and on a
# private PostgreSQL server (label `postgresql`) that this script starts for the run in a
# temporary directory (scripts/pg_server.sh: a Unix socket only, no TCP port) and stops and
# removes at the end, whatever the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

pg_dir=$(mktemp -d /tmp/ormile-pg-XXXXXX)
trap 'scripts/pg_server.sh stop "$pg_dir"' EXIT
ORMILE_TEST_PG=$(scripts/pg_server.sh start "$pg_dir")
export ORMILE_TEST_PG

cmake --preset default
cmake --build --preset default
ctest --preset default -j2

if [ "${ORMILE_SKIP_SANITIZERS:-0}" != "1" ]; then
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan -j2

  cmake --preset tsan
  cmake --build --preset tsan
  ctest --preset tsan -j2
fi
