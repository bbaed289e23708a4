// What the derivation runs share: the window refresh hook and the one store transaction that
// a run writes in. (A run inserts its numbered rows with TableHandle::insertAutoNumbered.)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/relations/session.h"
#include "data/tables/range_walk.h"

namespace ormile::bnf {

// Called whenever a run refreshes its window. `xsRecordNbr` is the counter shown beside
// "Making Structure Record: " (the element runs report 0). May be empty.
using Refresh = std::function<void(int32_t xsRecordNbr)>;

// One store transaction over the files a run writes, started on construction. A run is all
// or nothing where the store is concerned: commit() keeps what it wrote, rollback() (after
// a store failure) keeps none of it, and a run that ends by neither keeps none of it too.
// Only the user's Abort in a stop message keeps the rows written before (commitBeforeEnd).
// Procedure thread only.
class RunTransaction {
 public:
  RunTransaction(data::Session& session, std::vector<data::TableHandle*> writers);
  ~RunTransaction();
  RunTransaction(const RunTransaction&) = delete;
  RunTransaction& operator=(const RunTransaction&) = delete;

  // None when the transaction started; else the run must write nothing.
  store::ErrorCode started() const { return started_; }
  std::string startErrorText() const { return startText_; }
  // Ends the transaction keeping its writes. An error means nothing of the run was kept;
  // commitErrorText() then says why, in the engine's words where it has them.
  store::ErrorCode commit();
  std::string commitErrorText() const { return commitText_; }
  // Ends the transaction keeping none of its writes.
  void rollback();
  // For MessageService::stop: the run's rows are kept before the program ends.
  std::function<void()> commitBeforeEnd() {
    return [this] { commit(); };
  }

 private:
  data::Session& session_;
  store::ErrorCode started_;
  std::string startText_;
  std::string commitText_;
  bool open_ = false;
};

}  // namespace ormile::bnf
