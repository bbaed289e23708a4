// A value as a row holds it, shared by both engines; no engine header here.
#pragma once

#include <cstdint>
#include <string>

namespace ormile::store::sql {

// A value exactly as a row holds it, whatever its column declares: what a cursor keeps of the
// key it stands on, so that a row written by another tool (3.5 in a number column, a text
// where a number belongs) is found again where the engine orders it, never at a neighbour.
struct Value {
  enum class Kind : unsigned char { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Integer;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // Text (UTF-8) and Blob
  static Value ofInteger(int64_t v) { return {Kind::Integer, v, 0, {}}; }
  static Value ofText(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
};
// The order in which SQLite sorts values with the BINARY collation: NULL, then numbers
// by value (integers and reals compared as numbers), then texts and blobs bytewise.
int compare(const Value& a, const Value& b);

}  // namespace ormile::store::sql
