#include "blocks/dfe_monitor.h"

#include <algorithm>

namespace corvane {

DfeMonitor New_DfeMonitor(double gain, double threshold, long holdoff_bits, double pattern_gain,
                          double pattern_limit, int lags) {
  DfeMonitor m{};
  m.gain = gain;
  m.threshold = threshold;
  m.holdoff_bits = std::max(holdoff_bits, 0L);
  m.pattern_gain = pattern_gain;
  m.pattern_limit = pattern_limit;
  m.lags = std::clamp(lags, 0, kDfeMonitorMaxLags);
  std::fill(m.signs, m.signs + kDfeMonitorMaxLags, -1.0);
  Restart_DfeMonitor(&m);
  return m;
}

void Restart_DfeMonitor(DfeMonitor* monitor) {
  monitor->correlation = 0.0;
  monitor->magnitude = 0.0;
  monitor->quiet = monitor->holdoff_bits;
  std::fill(monitor->pattern, monitor->pattern + kDfeMonitorMaxLags, 1.0);
}

}  // namespace corvane
