/*
 * Deletes and updates a record together with the records its relations tie to it, each inside one
 * store transaction. A RelationHandle works on the session's TableHandle of the same id.
 * deleteRecord and update collect every handle reachable through cascade rules, start the
 * transaction over them with logout, and then walk each relation's children with positionChildren
 * and sameLinks, recursing into the child's own RelationHandle. FirstUses closes again the files
 * that only the operation opened. Any failure rolls the transaction back, and the user is told
 * through the session's messages.
 */
#include "data/relations/session.h"

#include <algorithm>
#include <limits>

namespace ormile::data {

using base::Level;
using base::MessageArgs;
using base::Msg;

RelationHandle::RelationHandle(Session& session, Handle id) : session_(session), id_(id) {}

Level RelationHandle::open() {
  return session_[id_].open();
}

void RelationHandle::close() {
  session_[id_].close();
}

namespace {

// The files an operation opened by first use are released when it ends, as they were before
// it began: an operation leaves no file open that nobody uses. Procedure thread only.
class FirstUses {
 public:
  // Records which handles were open before the operation, so the destructor closes only those
  // opened since.
  explicit FirstUses(Session& session) : session_(session) {
    for (int h = 0; h < kHandleCount; ++h) wasOpen_[size_t(h)] = session_[Handle(h)].isOpen();
  }
  ~FirstUses() {
    for (int h = 0; h < kHandleCount; ++h)
      if (!wasOpen_[size_t(h)] && session_[Handle(h)].isOpen()) session_[Handle(h)].close();
  }
  FirstUses(const FirstUses&) = delete;
  FirstUses& operator=(const FirstUses&) = delete;

 private:
  Session& session_;
  std::array<bool, kHandleCount> wasOpen_{};
};

}  // namespace

void RelationHandle::save() {
  // The saved copy is what cascadeUpdate compares with the live buffer to find changed linking
  // values.
  saved_ = session_[id_].record();
}

int32_t RelationHandle::parentValue(int field, bool useSaved) const {
  // Without a saved record, useSaved falls back to the live buffer.
  if (useSaved && saved_) return saved_->getLong(field);
  return session_[id_].getLong(field);
}

std::vector<Handle> RelationHandle::cascadeHandles(bool forDelete) const {
  // This is a breadth-first walk: out grows while it is walked, and the find check keeps each
  // handle once, so cyclic cascades end. For example, if A cascades to B and C, and B to C, the
  // result is A, B, C.
  std::vector<Handle> out{id_};
  for (size_t i = 0; i < out.size(); ++i)
    for (const Relation& r : relationsOf(out[i]))
      if (!r.lookup && (forDelete ? r.del : r.update) == Rule::Cascade)
        if (std::find(out.begin(), out.end(), r.related) == out.end()) out.push_back(r.related);
  return out;
}

// Positions the child of `r` on the first record that carries the parent's values (the
// saved ones when useSaved), the other components of the child key at their lowest.
void RelationHandle::positionChildren(const Relation& r, bool useSaved) {
  TableHandle& child = session_[r.related];
  child.clear();
  child.record().setKeyExtreme(r.childKey, true);
  for (auto [parentField, childField] : r.links)
    child.setLong(childField, parentValue(parentField, useSaved));
  // Callers then read with next() and stop at the first record whose linking fields differ
  // (sameLinks).
  child.setFrom(r.childKey);
}

bool RelationHandle::sameLinks(const Relation& r, bool useSaved) const {
  TableHandle& child = session_[r.related];
  for (auto [parentField, childField] : r.links)
    if (child.getLong(childField) != parentValue(parentField, useSaved)) return false;
  return true;
}

bool RelationHandle::visitForDelete() {
  for (const Relation& r : relationsOf(id_)) {
    // On delete, only Restrict and Cascade relations are walked. Lookup relations and other rules
    // leave the children alone.
    if (r.lookup || (r.del != Rule::Restrict && r.del != Rule::Cascade)) continue;
    TableHandle& child = session_[r.related];
    // The walk overwrites the child's buffer, and it is put back afterwards.
    store::Record keep = child.record();
    positionChildren(r, false);
    bool failed = false;
    for (;;) {
      ErrorCode e = child.next();
      if (e == ErrorCode::RecordNotAvailable) break;
      if (!ok(e)) {
        failed = true;
        break;
      }
      if (!sameLinks(r, false)) break;
      // A single matching child under Restrict refuses the whole delete.
      if (r.del == Rule::Restrict) {
        MessageArgs args;
        args.file = child.label();
        session_.messages().show(Msg::RestrictDelete, args);
        failed = true;
        break;
      }
      // Under Cascade, the child's own children are deleted first, depth-first, and then the
      // child. A failure ends the walk, and the caller rolls back.
      if (!session_.relation(r.related).visitForDelete() || !ok(child.erase())) {
        failed = true;
        break;
      }
    }
    child.record() = keep;
    if (failed) return false;
  }
  return true;
}

Level RelationHandle::deleteRecord(bool ask) {
  base::MessageService& msgs = session_.messages();
  if (ask && msgs.show(Msg::ConfirmDelete) != base::Answer::Yes) return Level::Cancel;
  TableHandle& self = session_[id_];
  // The position and the buffer are captured once, so every retry starts from the same record.
  store::Position where = self.position();
  store::Record record = self.record();
  FirstUses firstUses(session_);
  for (;;) {
    // The handle is reopened on each pass, because every pass closes it before ending.
    if (open() != Level::Benign) return Level::Fatal;
    std::vector<TableHandle*> writers;
    for (Handle h : cascadeHandles(true)) writers.push_back(&session_[h]);
    ErrorCode e = session_.tables().logout(Session::kTransactionWaitSeconds, writers);
    if (!ok(e)) {
      MessageArgs args;
      args.file = self.label();
      args.errorText = session_.tables().connection().errorTextOf(e);
      close();
      msgs.show(Msg::LogoutFailed, args);
      return Level::Notify;
    }
    // Re-read the record: the position of a buffer filled by hand names no record.
    e = where.valid() ? self.reget(where) : ErrorCode::RecordNotFound;
    // If the position cannot be re-read, the record is looked up again through key 0, using the
    // captured buffer.
    if (!ok(e)) {
      self.record() = record;
      e = self.get(0);
    }
    // A Restrict refusal or a failed cascade rolls back and returns without the retry prompt.
    if (ok(e) && !visitForDelete()) {
      session_.tables().rollback();
      close();
      return Level::Notify;
    }
    if (ok(e)) e = self.erase();
    // why keeps the erase's error text. When the erase succeeded, the commit's text replaces it.
    std::string why = self.errorText();
    if (ok(e)) {
      e = session_.tables().commit();
      why = session_.tables().connection().errorTextOf(e);
    }
    close();
    if (ok(e)) return Level::Benign;
    session_.tables().rollback();
    MessageArgs args;
    args.file = self.label();
    args.errorText = why;
    msgs.show(Msg::DeleteFailed, args);
    // On retry, the buffer is reset to the captured record, and the loop starts again from logout.
    if (msgs.show(Msg::RetryDelete) != base::Answer::Yes) return Level::Notify;
    self.record() = record;
  }
}

bool RelationHandle::cascadeUpdate() {
  for (const Relation& r : relationsOf(id_)) {
    if (r.lookup || r.update != Rule::Cascade || !saved_) continue;
    bool changed = false;
    for (auto [parentField, childField] : r.links)
      changed |= parentValue(parentField, true) != parentValue(parentField, false);
    if (!changed) continue;
    TableHandle& child = session_[r.related];
    RelationHandle& childRelation = session_.relation(r.related);
    store::Record keep = child.record();
    positionChildren(r, true);
    bool failed = false;
    for (;;) {
      ErrorCode e = child.next();
      if (e == ErrorCode::RecordNotAvailable) break;
      if (!ok(e)) {
        failed = true;
        break;
      }
      if (!sameLinks(r, true)) break;
      // Saving the child before changing it lets its own cascadeUpdate find the grandchildren by
      // their old values.
      childRelation.save();
      for (auto [parentField, childField] : r.links)
        child.setLong(childField, parentValue(parentField, false));
      if (child.change() != Level::Benign || !childRelation.cascadeUpdate()) {
        failed = true;
        break;
      }
    }
    child.record() = keep;
    if (failed) return false;
  }
  return true;
}

Level RelationHandle::update() {
  TableHandle& self = session_[id_];
  FirstUses firstUses(session_);
  if (open() != Level::Benign) return Level::Fatal;
  std::vector<TableHandle*> writers;
  for (Handle h : cascadeHandles(false)) writers.push_back(&session_[h]);
  ErrorCode e = session_.tables().logout(Session::kTransactionWaitSeconds, writers);
  if (!ok(e)) {
    MessageArgs args;
    args.file = self.label();
    args.errorText = session_.tables().connection().errorTextOf(e);
    close();
    session_.messages().show(Msg::LogoutFailed, args);
    return Level::Notify;
  }
  // The change, every cascade and the commit must all succeed, or everything is rolled back. After
  // success, the new record becomes the saved one for the next comparison.
  bool done = self.change() == Level::Benign && cascadeUpdate();
  if (done) done = ok(session_.tables().commit());
  if (!done)
    session_.tables().rollback();
  else
    save();
  close();
  return done ? Level::Benign : Level::Notify;
}

Session::Session(const store::StoreLocation& where, base::MessageService& messages)
    : tables_(where, messages) {
  // Each handle id gets its own RelationHandle bound to this session.
  for (int i = 0; i < kHandleCount; ++i)
    relations_[size_t(i)] = std::make_unique<RelationHandle>(*this, Handle(i));
}

}  // namespace ormile::data
