// Unbounded quantities in base 2^32: the only arithmetic a bill needs is a sum of products.
#include "analysis/quantity.h"

#include <algorithm>

namespace ormile::analysis {

Quantity::Quantity(uint64_t value) {
  while (value != 0) {
    limbs_.push_back(uint32_t(value));
    value >>= 32;
  }
}

void Quantity::addProduct(const Quantity& other, uint64_t factor) {
  if (other.isZero() || factor == 0) return;
  // factor = hi * 2^32 + lo: add other * lo, then other * hi one limb up.
  const uint32_t parts[2] = {uint32_t(factor), uint32_t(factor >> 32)};
  for (size_t shift = 0; shift < 2; ++shift) {
    const uint64_t f = parts[shift];
    if (f == 0) continue;
    if (limbs_.size() < other.limbs_.size() + shift + 1)
      limbs_.resize(other.limbs_.size() + shift + 1, 0);
    uint64_t carry = 0;
    size_t i = 0;
    for (; i < other.limbs_.size(); ++i) {
      // At most (2^32-1)^2 + 2 (2^32-1) = 2^64 - 1: no overflow.
      const uint64_t t = uint64_t(other.limbs_[i]) * f + limbs_[i + shift] + carry;
      limbs_[i + shift] = uint32_t(t);
      carry = t >> 32;
    }
    for (size_t j = i + shift; carry != 0; ++j) {
      if (j == limbs_.size()) limbs_.push_back(0);
      const uint64_t t = uint64_t(limbs_[j]) + carry;
      limbs_[j] = uint32_t(t);
      carry = t >> 32;
    }
  }
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

std::string Quantity::toString() const {
  if (limbs_.empty()) return "0";
  // Repeated division by 10^9 of a copy, nine digits at a time.
  std::vector<uint32_t> n = limbs_;
  std::vector<uint32_t> groups;
  while (!n.empty()) {
    uint64_t rest = 0;
    for (size_t i = n.size(); i-- > 0;) {
      const uint64_t cur = (rest << 32) | n[i];
      n[i] = uint32_t(cur / 1000000000u);
      rest = cur % 1000000000u;
    }
    groups.push_back(uint32_t(rest));
    while (!n.empty() && n.back() == 0) n.pop_back();
  }
  std::string out = std::to_string(groups.back());
  for (size_t i = groups.size() - 1; i-- > 0;) {
    std::string g = std::to_string(groups[i]);
    out += std::string(9 - g.size(), '0') + g;
  }
  return out;
}

}  // namespace ormile::analysis
