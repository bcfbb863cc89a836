#include "host/channels/mixed_mode.h"

#include <cmath>

namespace corvane::amisim {

ThruPorts Detect_Thru_Ports(const Network& n) {
  auto m = [&](int i, int j) { return std::abs(n.at(0, i - 1, j - 1)); };
  const double a = m(2, 1) + m(1, 2) + m(4, 3) + m(3, 4);
  const double b = m(3, 1) + m(1, 3) + m(4, 2) + m(2, 4);
  return b > a ? kNumberingB : kNumberingA;
}

std::string Describe_Ports(const ThruPorts& p) {
  std::string s = "in " + std::to_string(p.in_p) + "," + std::to_string(p.in_n) + " out " +
                  std::to_string(p.out_p) + "," + std::to_string(p.out_n);
  if (p == kNumberingA) s += " (numbering A: lines 1-2, 3-4)";
  if (p == kNumberingB) s += " (numbering B: lines 1-3, 2-4)";
  return s;
}

std::vector<Complex> Sdd21(const Network& n, const ThruPorts& p) {
  std::vector<Complex> h(n.size());
  const int ip = p.in_p - 1;
  const int in = p.in_n - 1;
  const int op = p.out_p - 1;
  const int on = p.out_n - 1;
  for (std::size_t k = 0; k < n.size(); ++k) {
    h[k] = 0.5 * (n.at(k, op, ip) - n.at(k, op, in) - n.at(k, on, ip) + n.at(k, on, in));
  }
  return h;
}

std::vector<Complex> S21(const Network& n) { return n.Entry(1, 0); }

}  // namespace corvane::amisim
