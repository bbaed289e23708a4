// The range walk over a table handle.
#include "data/tables/range_walk.h"

namespace ormile::data {

// The buffer is cleared first, so fields outside the key play no part. fromBuffer makes the walk
// start with setFrom at the lowest record whose `field` is `value`, and `holds` ends it at the
// first record with another value.
KeyRange recordsWith(TableHandle& h, int key, int field, int32_t value) {
  h.clear();
  h.record().setKeyExtreme(key, true);  // the key's other components from their lowest
  h.setLong(field, value);
  return {key, true, [field, value](const TableHandle& t) { return t.getLong(field) == value; }};
}

ErrorCode forEachInRange(TableHandle& h, const KeyRange& range,
                         const std::function<Walk(TableHandle&)>& visit) {
  // A key of -1 walks in the order of adding. Positioning only places the cursor: the first next()
  // reads the first record of the range.
  ErrorCode e = range.key < 0    ? h.setRecordOrder()
                : range.fromBuffer ? h.setFrom(range.key)
                                   : h.set(range.key);
  while (ok(e)) {
    e = h.next();
    if (!ok(e)) break;
    if (range.holds && !range.holds(h)) return ErrorCode::None;
    if (visit(h) == Walk::Stop) return ErrorCode::None;
  }
  // RecordNotAvailable is the order running out, the normal end, so it becomes None. Any other
  // failure, from positioning or from next(), is returned as it is.
  return e == ErrorCode::RecordNotAvailable ? ErrorCode::None : e;
}

bool isStoreFailure(ErrorCode e) {
  switch (e) {
    case ErrorCode::None:
    case ErrorCode::RecordNotAvailable:
    case ErrorCode::RecordNotFound:
    case ErrorCode::DuplicateKey:
    case ErrorCode::RecordChanged:
      return false;
    default:
      return true;
  }
}

}  // namespace ormile::data
