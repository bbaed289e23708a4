// Moving a grammar between stores (the table files of a directory, a PostgreSQL server): all
// eight tables in one transaction of the destination, each record with its record id, its
// numbers and its change counter as the source holds them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/relations/session.h"

namespace ormile::tool {

struct StoreCopy {
  bool ok = false;
  std::string error;  // why nothing was copied
  std::vector<std::pair<std::string, int64_t>> copied;  // records per table, by label
};

// Copies every table of `from` into `to`. The source is held against writers while it is
// read (deny-write), the destination exclusively. A destination that already holds records is
// refused unless `replace`, which empties its tables first (in the same transaction). A source
// record that cannot be copied whole (a text with characters the record buffer has no form for,
// a number breaking the rules) refuses the copy. All or nothing: on any failure the destination
// is as it was.
StoreCopy copyStore(data::Session& from, data::Session& to, bool replace);

}  // namespace ormile::tool
