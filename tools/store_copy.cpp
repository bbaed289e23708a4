/*
 * Copies every table of one session's store into another's as a single destination transaction.
 * After both connections are reached, OpenTables holds the source open against writing and the
 * destination exclusively until the copy returns. Before anything is written, each source table is
 * checked for rule-breaking rows and, unless replacing, each destination table must be empty.
 * Records then go over table by table with their ids and versions, and a failure rolls back and
 * leaves only an error.
 */
#include "tools/store_copy.h"

#include "data/tables/table_handle.h"

namespace ormile::tool {
namespace {

using data::Table;
using store::ErrorCode;
using store::OpenMode;

constexpr int kWaitSeconds = 5;

// Opens the table handles of every table of `s` in `mode`; closes them again when it goes.
class OpenTables {
 public:
  // Tables open in index order and stop at the first failure, and opened_ counts only those that
  // opened. If table 2 fails, opened_ stays 2 and the destructor closes tables 0 and 1.
  OpenTables(data::Session& s, OpenMode mode) : s_(s) {
    for (int t = 0; t < data::kTableCount && error_.empty(); ++t) {
      store::FileHandle& f = s[Table(t)].file();
      ErrorCode e = f.open(mode);
      if (!store::ok(e)) {
        error_ = s[Table(t)].label() + " could not be opened: " + f.errorText();
        break;
      }
      opened_ = t + 1;
    }
  }
  ~OpenTables() {
    for (int t = 0; t < opened_; ++t) s_[Table(t)].file().close();
  }
  OpenTables(const OpenTables&) = delete;
  OpenTables& operator=(const OpenTables&) = delete;
  const std::string& error() const { return error_; }

 private:
  data::Session& s_;
  int opened_ = 0;
  std::string error_;
};

std::string where(data::Session& s) {
  return s.tables().connection().location().describe();
}

}  // namespace

StoreCopy copyStore(data::Session& from, data::Session& to, bool replace) {
  StoreCopy result;
  // Every refusal clears copied, so a failed result never reports partial counts.
  auto refuse = [&](std::string why) {
    result.ok = false;
    result.error = std::move(why);
    result.copied.clear();
    return result;
  };
  if (store::ErrorCode e = from.tables().connection().reach(); !store::ok(e))
    return refuse("the source " + where(from) + " cannot be used: " +
                  from.tables().connection().errorTextOf(e));
  if (store::ErrorCode e = to.tables().connection().reach(); !store::ok(e))
    return refuse("the destination " + where(to) + " cannot be used: " +
                  to.tables().connection().errorTextOf(e));
  OpenTables source(from, OpenMode::DenyWrite);
  if (!source.error().empty()) return refuse("the source's " + source.error());
  OpenTables destination(to, OpenMode::DenyAll);
  if (!destination.error().empty()) return refuse("the destination's " + destination.error());

  // What cannot be copied whole is found before anything is written.
  for (int t = 0; t < data::kTableCount; ++t) {
    store::FileHandle& f = from[Table(t)].file();
    std::vector<std::string> broken;
    // A false return means the scan itself failed. Only the first offending row is quoted in the
    // message.
    if (!f.rowsBreakingRules(broken, 1))
      return refuse(from[Table(t)].label() + " of the source could not be read: " + f.errorText());
    if (!broken.empty())
      return refuse("the source holds a record that breaks the rules (" + broken.front() +
                    "); run ormile-tool check there");
    if (!replace) {
      int64_t held = to[Table(t)].file().records();
      // A negative record count is treated as a read failure, just like a set error state.
      if (held < 0 || !store::ok(to[Table(t)].file().error()))
        return refuse(to[Table(t)].label() + " of the destination could not be read: " +
                      to[Table(t)].file().errorText());
      if (held > 0)
        return refuse("the destination " + where(to) + " already holds records (" +
                      to[Table(t)].label() + ": " + std::to_string(held) +
                      "); nothing was copied (--replace replaces them)");
    }
  }

  std::vector<data::TableHandle*> writers;
  for (int t = 0; t < data::kTableCount; ++t) writers.push_back(&to[Table(t)]);
  // The transaction covers every destination handle, so emptying and writing all tables commit or
  // roll back together.
  if (ErrorCode e = to.tables().logout(kWaitSeconds, writers); !store::ok(e))
    return refuse("the destination's transaction could not begin: " +
                  to.tables().connection().errorTextOf(e));
  // From here on, failures must go through abandon so that the begun transaction is rolled back.
  auto abandon = [&](std::string why) {
    to.tables().rollback();
    return refuse(std::move(why) + "; nothing was copied");
  };
  data::ReadBurst burst(from.tables());
  for (int t = 0; t < data::kTableCount; ++t) {
    store::FileHandle& in = from[Table(t)].file();
    store::FileHandle& out = to[Table(t)].file();
    const std::string& label = from[Table(t)].label();
    // The emptying happens inside the transaction, so a later abandon rolls it back too.
    if (replace && !store::ok(out.empty()))
      return abandon(label + " of the destination could not be emptied: " + out.errorText());
    int64_t count = 0;
    ErrorCode e = in.setRecordOrder();
    // If setRecordOrder fails, e keeps that error and the loop is skipped. For three records, next
    // succeeds three times, count reaches 3, and the fourth call ends the loop.
    while (store::ok(e) && store::ok(e = in.next())) {
      if (in.lossy())
        return abandon(label + " record " + std::to_string(in.currentRecordId()) +
                       " of the source holds characters without a single-byte form");
      out.record() = in.record();
      // Each written record is given the source record's id and version.
      if (ErrorCode w = out.addCopy(in.currentRecordId(), in.currentVersion()); !store::ok(w))
        return abandon(label + " record " + std::to_string(in.currentRecordId()) +
                       " could not be written: " + out.errorText());
      ++count;
    }
    // RecordNotAvailable is the only normal end of a table. Any other code, including a failed
    // setRecordOrder, abandons the copy.
    if (e != ErrorCode::RecordNotAvailable)
      return abandon(label + " of the source could not be read: " + in.errorText());
    result.copied.emplace_back(label, count);
  }
  if (ErrorCode e = to.tables().commit(); !store::ok(e))
    return refuse("the copy could not be committed: " + to.tables().connection().errorTextOf(e) +
                  "; nothing was copied");
  result.ok = true;
  return result;
}

}  // namespace ormile::tool
