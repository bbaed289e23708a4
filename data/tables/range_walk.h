// The one way the layers above read a run of records: a walk over a range of a key order
// that ends at the end of the order or of the range, or when its visit says so, and that
// returns a failure of the store met on the way instead of taking it for the end.
// Procedure thread only, as the handle it walks.
#pragma once

#include <cstdint>
#include <functional>

#include "data/tables/table_handle.h"

namespace ormile::data {

// What a visit tells the walk.
enum class Walk { Next, Stop };

// The records a walk reads, in order.
struct KeyRange {
  int key = -1;  // the order: a key index, or -1 for the order of adding
  // Start at the first record at or after the key values in the buffer (set them before the
  // walk); else at the first record of the order.
  bool fromBuffer = false;
  // The range goes on while this holds for the record just read; empty: to the end.
  std::function<bool(const TableHandle&)> holds;
};

// The range of the records whose `field` holds `value`, in the order of `key` (a key that
// leads with `field`), from the first of them: clears the buffer of `h`, sets the key's
// other components to their lowest and `field` to `value`.
KeyRange recordsWith(TableHandle& h, int key, int field, int32_t value);

// Positions `h` on the start of `range` and reads its records one by one into the buffer of
// `h`, calling `visit` after each. Returns None when the walk ended at the end of the order
// or of the range, or because a visit said Stop; otherwise the store's failure, with
// h.errorText() telling why ("not available", the normal end, is never returned).
ErrorCode forEachInRange(TableHandle& h, const KeyRange& range,
                         const std::function<Walk(TableHandle&)>& visit);

// A failure of the store itself, as opposed to one of its answers about the data: "not
// available" (no further record), "not found", a duplicate key and a record changed by
// another user are answers; anything else (a file that cannot be written, a full disk, a
// broken file) is a failure that ends the run that met it.
bool isStoreFailure(ErrorCode e);

}  // namespace ormile::data
