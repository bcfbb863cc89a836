#include "host/sweep/sweep_grid.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvane::amisim {

namespace {

bool Numeric(AmiType t) {
  return t == AmiType::kInteger || t == AmiType::kFloat || t == AmiType::kUi || t == AmiType::kTap;
}

// The whole text as a finite number, or false.
bool ParseNumber(const std::string& text, double& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(v);
}

bool ParseInteger(const std::string& text, long& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end == text.c_str() + text.size();
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

std::string NumberText(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

// lo, lo + step, ... while not past hi (a millionth of a step of slack for
// the rounding of lo + k step), each formatted with 12 significant digits.
std::vector<std::string> Steps(double lo, double hi, double step) {
  std::vector<std::string> values;
  const double span = (hi - lo) / step;
  if (span < -1e-6) return values;
  const double last = std::floor(span + 1e-6);
  if (last >= static_cast<double>(SweepGrid::kMaxPoints)) throw SweepError("too many values");
  for (long k = 0; k <= static_cast<long>(last); ++k)
    values.push_back(NumberText(lo + static_cast<double>(k) * step));
  return values;
}

std::string AllowedText(const AmiParamDef& p) {
  const std::vector<AmiAtom>& f = p.format_values;
  switch (p.format) {
    case AmiFormat::kRange:
    case AmiFormat::kIncrement:
    case AmiFormat::kSteps:
      return f.size() >= 3 ? f[1].text + " to " + f[2].text : "";
    default: {
      std::string s;
      for (const AmiAtom& a : f) s += (s.empty() ? "" : " ") + a.text;
      return s;
    }
  }
}

}  // namespace

SweepAxis Make_Axis(const AmiDefinition& def, const std::string& spec) {
  const std::size_t eq = spec.find('=');
  if (eq == std::string::npos || eq == 0)
    throw SweepError("--vary needs NAME=LO:HI[:STEP] or NAME=v1,v2,..., not \"" + spec + "\"");
  SweepAxis axis;
  axis.name = spec.substr(0, eq);
  const std::string values = spec.substr(eq + 1);
  const std::string where = "--vary " + spec + ": ";
  const AmiParamDef* p = def.FindModel(axis.name);
  if (p == nullptr) throw SweepError("--vary " + axis.name + ": no such Model_Specific parameter");
  if (p->usage != AmiUsage::kIn && p->usage != AmiUsage::kInOut)
    throw SweepError("--vary " + axis.name + ": a parameter of Usage " + Usage_Name(p->usage) +
                     " cannot be set");
  if (values.empty()) throw SweepError(where + "no values");

  if (Numeric(p->type) && values.find(':') != std::string::npos) {
    const std::vector<std::string> parts = Split(values, ':');
    if (parts.size() > 3) throw SweepError(where + "a range is LO:HI or LO:HI:STEP");
    double lo = 0.0, hi = 0.0, step = 1.0;
    if (p->type == AmiType::kInteger) {
      long l = 0, h = 0, s = 1;
      if (!ParseInteger(parts[0], l) || !ParseInteger(parts[1], h) ||
          (parts.size() == 3 && !ParseInteger(parts[2], s)))
        throw SweepError(where + "the range of an Integer parameter needs whole numbers");
      lo = static_cast<double>(l);
      hi = static_cast<double>(h);
      step = static_cast<double>(s);
    } else {
      if (parts.size() != 3)
        throw SweepError(where + "a range of a " + Type_Name(p->type) + " parameter needs a STEP");
      if (!ParseNumber(parts[0], lo) || !ParseNumber(parts[1], hi) || !ParseNumber(parts[2], step))
        throw SweepError(where + "LO, HI and STEP must be numbers");
    }
    if (step == 0.0) throw SweepError(where + "a step of 0");
    axis.values = Steps(lo, hi, step);
    if (axis.values.empty()) throw SweepError(where + "an empty range");
  } else {
    axis.values = Split(values, ',');
  }
  for (std::string& v : axis.values) {
    if (v.empty()) throw SweepError(where + "an empty value");
    if (p->type == AmiType::kString && v.size() >= 2 && v.front() == '"' && v.back() == '"')
      v = v.substr(1, v.size() - 2);
    const std::string why = Check_Value(*p, v);
    if (!why.empty()) throw SweepError(where + v + " is " + why);
  }
  return axis;
}

SweepAxis Declared_Axis(const AmiParamDef& p) {
  SweepAxis axis;
  axis.name = p.name;
  const std::vector<AmiAtom>& f = p.format_values;
  auto number = [&](std::size_t i) {
    double v = 0.0;
    if (i >= f.size() || !ParseNumber(f[i].text, v)) throw SweepError(p.name + ": its format is not numeric");
    return v;
  };
  switch (p.format) {
    case AmiFormat::kValue:
      axis.values.push_back(f[0].text);
      break;
    case AmiFormat::kList:
    case AmiFormat::kCorner:
      for (const AmiAtom& a : f) {
        bool seen = false;
        for (const std::string& v : axis.values) seen = seen || v == a.text;
        if (!seen) axis.values.push_back(a.text);
      }
      break;
    case AmiFormat::kRange:
      if (p.type != AmiType::kInteger)
        throw SweepError(p.name + ": a " + Type_Name(p.type) + " Range " + AllowedText(p) +
                         " is not a finite set; give its values with --vary");
      axis.values = Steps(number(1), number(2), 1.0);
      break;
    case AmiFormat::kIncrement:
      if (number(3) <= 0.0) throw SweepError(p.name + ": its Increment is not positive");
      axis.values = Steps(number(1), number(2), number(3));
      break;
    case AmiFormat::kSteps: {
      const double n = number(3);
      if (n < 1.0 || n != std::floor(n))
        throw SweepError(p.name + ": its number of Steps is not a whole number >= 1");
      axis.values = Steps(0.0, n, 1.0);
      for (std::string& v : axis.values)
        v = NumberText(number(1) + (number(2) - number(1)) * std::strtod(v.c_str(), nullptr) / n);
      break;
    }
    case AmiFormat::kTable:
    case AmiFormat::kGaussian:
    case AmiFormat::kDualDirac:
    case AmiFormat::kDjRj:
    case AmiFormat::kNone:
      throw SweepError(p.name + ": its format declares no values to sweep; give them with --vary");
  }
  if (axis.values.empty()) throw SweepError(p.name + ": no declared values");
  return axis;
}

SweepGrid::SweepGrid(std::vector<SweepAxis> axes) : axes_(std::move(axes)) {
  for (std::size_t i = 0; i < axes_.size(); ++i) {
    if (axes_[i].values.empty()) throw SweepError(axes_[i].name + ": no values");
    for (std::size_t j = 0; j < i; ++j) {
      if (axes_[j].name == axes_[i].name) throw SweepError(axes_[i].name + " is varied twice");
    }
    if (size_ > kMaxPoints / axes_[i].values.size())
      throw SweepError("the grid has more than 100000000 points");
    size_ *= axes_[i].values.size();
  }
}

std::vector<std::size_t> SweepGrid::Coordinates(std::size_t point) const {
  std::vector<std::size_t> k(axes_.size());
  for (std::size_t i = axes_.size(); i-- > 0;) {
    k[i] = point % axes_[i].values.size();
    point /= axes_[i].values.size();
  }
  return k;
}

Shard Parse_Shard(const std::string& text) {
  const std::size_t slash = text.find('/');
  long i = 0, n = 0;
  if (slash == std::string::npos || !ParseInteger(text.substr(0, slash), i) ||
      !ParseInteger(text.substr(slash + 1), n))
    throw SweepError("--shard needs I/N, not \"" + text + "\"");
  if (n < 1) throw SweepError("--shard " + text + ": N must be at least 1");
  if (i < 0 || i >= n) throw SweepError("--shard " + text + ": I must lie in 0 .. " + std::to_string(n - 1));
  return Shard{static_cast<std::size_t>(i), static_cast<std::size_t>(n)};
}

}  // namespace corvane::amisim
