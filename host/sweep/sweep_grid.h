// The grid of a sweep: axes of values, their product in a fixed order, and
// its interleaved shards.
//
// An axis is one Model_Specific In (or InOut) parameter with the values given
// by --vary NAME=LO:HI[:STEP] (LO, LO + STEP, LO + 2 STEP, ... up to HI;
// STEP may be negative with HI <= LO; Integer parameters default to a step of
// 1, Float, UI and Tap parameters need one) or --vary NAME=v1,v2,..., each
// value checked against the parameter's Type and Range or List, or the
// channel axis of --vary-channel (file names).
//
// Order: point p of a grid with axes a_0 .. a_{n-1} (sizes s_i) has the
// coordinates of p written in the mixed radix s_0 .. s_{n-1}, the last axis
// varying fastest:  p = ((k_0 s_1 + k_1) s_2 + k_2) ... + k_{n-1}.
// Shard I of N holds the points p with p mod N = I, in that order: the j-th
// point of the shard is p = I + j N.
#ifndef CORVANE_HOST_SWEEP_SWEEP_GRID_H
#define CORVANE_HOST_SWEEP_SWEEP_GRID_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/models/ami_definition.h"

namespace corvane::amisim {

// A sweep that cannot be run as asked (bad grid, shard, folder): the text is
// the one-line reason. amisim exits with status 2 on it, before writing.
class SweepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SweepAxis {
  std::string name;                 // the parameter's name, or "channel"
  std::vector<std::string> values;  // texts as they go into the parameter string (or file names)
  bool channel = false;             // the --vary-channel axis
};

// The values of --vary SPEC ("NAME=LO:HI[:STEP]" or "NAME=v1,v2,...") for
// a model with definition def. Throws SweepError for an unknown name, a
// parameter that is not In or InOut, an empty range, a step of 0, a value not
// of the parameter's Type or outside its Range or List.
SweepAxis Make_Axis(const AmiDefinition& def, const std::string& spec);

// The declared values of parameter p, for the optimiser: every List entry, or
// min .. max of an Integer Range in steps of 1 (of an Increment or Steps
// format in its delta). Throws SweepError when the values are not a finite
// set (a Float Range).
SweepAxis Declared_Axis(const AmiParamDef& p);

class SweepGrid {
 public:
  // Throws SweepError when an axis is empty, a name repeats, or the product
  // exceeds kMaxPoints.
  explicit SweepGrid(std::vector<SweepAxis> axes);

  static constexpr std::size_t kMaxPoints = 100000000;

  const std::vector<SweepAxis>& axes() const { return axes_; }
  std::size_t size() const { return size_; }
  // Index into axes()[i].values of point p, for every axis i.
  std::vector<std::size_t> Coordinates(std::size_t point) const;

 private:
  std::vector<SweepAxis> axes_;
  std::size_t size_ = 1;
};

// Shard index of count (0 <= index < count).
struct Shard {
  std::size_t index = 0;
  std::size_t count = 1;

  // Points of a grid of `points` that fall in this shard.
  std::size_t Size(std::size_t points) const {
    return points > index ? (points - index + count - 1) / count : 0;
  }
  std::size_t Point(std::size_t j) const { return index + j * count; }
};

// "I/N" with 0 <= I < N. Throws SweepError.
Shard Parse_Shard(const std::string& text);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_SWEEP_SWEEP_GRID_H
