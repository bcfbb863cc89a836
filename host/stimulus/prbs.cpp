#include "host/stimulus/prbs.h"

#include <bit>

namespace corvane::amisim {

namespace {

// Stages that feed back, as a bit mask (bit i: stage i + 1).
std::uint32_t TapsOf(int order) {
  auto s = [](int stage) { return std::uint32_t{1} << (stage - 1); };
  switch (order) {
    case 7:
      return s(7) | s(6);
    case 9:
      return s(9) | s(5);
    case 11:
      return s(11) | s(9);
    case 13:
      return s(13) | s(12) | s(2) | s(1);
    case 15:
      return s(15) | s(14);
    case 20:
      return s(20) | s(3);
    case 23:
      return s(23) | s(18);
    case 31:
      return s(31) | s(28);
    default:
      return 0;
  }
}

}  // namespace

bool Prbs_Supported(int order) { return TapsOf(order) != 0; }

Prbs::Prbs(int order)
    : state_((std::uint32_t{1} << order) - 1), mask_((std::uint32_t{1} << order) - 1), taps_(TapsOf(order)) {}

Prbs::Prbs(int order, std::uint32_t seed) : Prbs(order) {
  if ((seed & mask_) != 0) state_ = seed & mask_;
}

int Prbs::Next() {
  const int bit = std::popcount(state_ & taps_) & 1;
  state_ = ((state_ << 1) | static_cast<std::uint32_t>(bit)) & mask_;
  return bit;
}

}  // namespace corvane::amisim
