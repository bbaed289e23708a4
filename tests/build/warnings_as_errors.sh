#!/usr/bin/env bash
# Warnings stop the builds of the presets (ours and CI's), never a plain build of a user or
# a packager: configures both into scratch folders and reads the compile commands.
# Usage: warnings_as_errors.sh SOURCE_DIR
set -euo pipefail
src=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$src"

configure() {  # FOLDER ARGS...: configure quietly, keeping the log for a failure
  local folder=$1
  shift
  if ! cmake "$@" -B "$scratch/$folder" -DBUILD_TESTING=OFF -DORMILE_BENCH=OFF \
      >"$scratch/$folder.log" 2>&1; then
    cat "$scratch/$folder.log"
    exit 1
  fi
}
# Compile commands in total, and how many of them carry -Werror.
count() {
  local commands=$scratch/$1/compile_commands.json
  echo "$(grep -c '"command"' "$commands") $(grep -c -- '-Werror' "$commands" || true)"
}

status=0
configure release -S "$src" -G Ninja -DCMAKE_BUILD_TYPE=Release
read -r all strict <<<"$(count release)"
if [ "$all" -eq 0 ] || [ "$strict" -ne 0 ]; then
  echo "plain Release build: $strict of $all compile commands turn warnings into errors"
  status=1
fi
for preset in default asan tsan; do
  configure "$preset" --preset "$preset"
  read -r all strict <<<"$(count "$preset")"
  if [ "$all" -eq 0 ] || [ "$strict" -ne "$all" ]; then
    echo "preset $preset: only $strict of $all compile commands turn warnings into errors"
    status=1
  fi
done
exit $status
