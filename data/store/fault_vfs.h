// A failing disk on demand, for tests: a file layer between the engine and the real files
// that fails the Nth write, sync or read of the data directory's files (table files, their
// journals, the main file, super-journals) the way a real disk fails: the write with
// "disk I/O error" or "database or disk is full", the sync and the read with "disk I/O
// error". Temporary files of the engine are not counted and never fail.
//
// Nothing of it is in the way until a test arms it: connections opened before the first
// arm() (or without ORMILE_FAULT) use the engine's own file layer. Once armed in a process,
// every connection opened later goes through it, and it costs a counter per operation.
//
// Test hook through the environment, for a program run as a real process:
//   ORMILE_FAULT=KIND:N     KIND is write, full, sync or read: the Nth operation of that kind
//                           fails, once. With a trailing "+" (ORMILE_FAULT=full:12+) every
//                           later one fails too: a disk that stays broken; for full, every
//                           later write that would make a file longer (a full disk still
//                           takes writes over what a file already holds).
//   ORMILE_FAULT_LOG=PATH   each injected failure appends "KIND N PATH" as a line to PATH
//                           (without it, the line goes to standard error).
// Read once, when the process opens its first connection.
//
// Thread-safe, process-wide: counts are over every connection and thread of the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ormile::store {

class FaultInjection {
 public:
  enum class Kind { Write, Full, Sync, Read };

  // From now on, the `n`th operation of `kind` (counted from 1, from this call on) fails;
  // with `persistent` every later one as well (see above for full). Replaces an earlier arm
  // and resets the counts. Connections opened from now on go through the failing layer.
  static void arm(Kind kind, int64_t n, bool persistent = false);
  // No further failure; counts stay readable.
  static void disarm();
  // Failures injected since the last arm.
  static int64_t faultsSeen();
  // Operations of `kind` seen since the last arm (Full counts writes, as Write does).
  static int64_t operations(Kind kind);

  // The engine's name of the failing file layer when connections are to use it (armed once
  // in this process, by arm() or ORMILE_FAULT), else null: the engine's default.
  static const char* vfsName();

  // "write", "full", "sync", "read".
  static const char* kindName(Kind kind);
  // Reads an ORMILE_FAULT value; nullopt when it is malformed.
  struct Spec {
    Kind kind = Kind::Write;
    int64_t n = 0;
    bool persistent = false;
  };
  static std::optional<Spec> parse(std::string_view text);
};

}  // namespace ormile::store
