#include "host/channels/cascade.h"

#include <Eigen/Dense>

namespace corvane::amisim {

Network Star_Product(const Network& a, const Network& b) {
  if (a.ports != b.ports || a.ports % 2 != 0) throw std::invalid_argument("star product of unlike networks");
  if (a.frequencies != b.frequencies) throw std::invalid_argument("star product on different frequencies");
  const int ports = a.ports;
  const Eigen::Index m = ports / 2;
  Network r;
  r.ports = ports;
  r.frequencies = a.frequencies;
  r.values.resize(a.values.size());
  Eigen::MatrixXcd sa(ports, ports);
  Eigen::MatrixXcd sb(ports, ports);
  const Eigen::MatrixXcd id = Eigen::MatrixXcd::Identity(m, m);
  for (std::size_t k = 0; k < a.size(); ++k) {
    for (int i = 0; i < ports; ++i) {
      for (int j = 0; j < ports; ++j) {
        sa(i, j) = a.at(k, i, j);
        sb(i, j) = b.at(k, i, j);
      }
    }
    const auto a11 = sa.topLeftCorner(m, m);
    const auto a12 = sa.topRightCorner(m, m);
    const auto a21 = sa.bottomLeftCorner(m, m);
    const auto a22 = sa.bottomRightCorner(m, m);
    const auto b11 = sb.topLeftCorner(m, m);
    const auto b12 = sb.topRightCorner(m, m);
    const auto b21 = sb.bottomLeftCorner(m, m);
    const auto b22 = sb.bottomRightCorner(m, m);
    const Eigen::MatrixXcd left = (id - b11 * a22).partialPivLu().inverse();   // (I - B11 A22)^-1
    const Eigen::MatrixXcd right = (id - a22 * b11).partialPivLu().inverse();  // (I - A22 B11)^-1
    Eigen::MatrixXcd s(ports, ports);
    s.topLeftCorner(m, m) = a11 + a12 * left * b11 * a21;
    s.topRightCorner(m, m) = a12 * left * b12;
    s.bottomLeftCorner(m, m) = b21 * right * a21;
    s.bottomRightCorner(m, m) = b22 + b21 * right * a22 * b12;
    for (int i = 0; i < ports; ++i) {
      for (int j = 0; j < ports; ++j) r.at(k, i, j) = s(i, j);
    }
  }
  return r;
}

Network Cascade(const std::vector<Network>& stages) {
  if (stages.empty()) throw std::invalid_argument("nothing to cascade");
  std::vector<const Network*> all;
  for (const Network& n : stages) {
    if (n.ports != stages.front().ports)
      throw std::invalid_argument("the networks have different port counts");
    all.push_back(&n);
  }
  if (stages.front().ports % 2 != 0) throw std::invalid_argument("a cascade needs an even number of ports");
  const std::vector<double> grid = Common_Grid(all);
  Network r = Resample_Network(stages.front(), grid);
  for (std::size_t i = 1; i < stages.size(); ++i) r = Star_Product(r, Resample_Network(stages[i], grid));
  return r;
}

}  // namespace corvane::amisim
