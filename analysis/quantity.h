// Exact quantities of a summarized bill: a count of weighted paths grows with the product of
// the multiplicities along the paths, past any machine word on a large grammar, so it is kept
// as an unbounded non-negative integer. No store, no Qt. Thread-safe: a value type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ormile::analysis {

class Quantity {
 public:
  Quantity() = default;
  explicit Quantity(uint64_t value);

  // this += other * factor
  void addProduct(const Quantity& other, uint64_t factor);
  bool isZero() const { return limbs_.empty(); }
  // Decimal digits, without sign or separators ("0" for zero).
  std::string toString() const;
  friend bool operator==(const Quantity&, const Quantity&) = default;

 private:
  std::vector<uint32_t> limbs_;  // least significant first, no leading zero limb
};

}  // namespace ormile::analysis
