#include "tx/tx_taps.h"

namespace corvane {

namespace {

// Output swing [V] per corner; corner 1 is corner 0 raised by 5 % and corner 2
// lowered by 5 %, rounded to four decimals (the listed values bind).
constexpr double kSwingTable[kTxCorners][kTxSwingIndices] = {
    {0.284, 0.346, 0.411, 0.474, 0.535, 0.602, 0.668, 0.732, 0.793, 0.853, 0.915, 0.965, 1.009, 1.044, 1.074,
     1.094},
    {0.2982, 0.3633, 0.4315, 0.4977, 0.5618, 0.6321, 0.7014, 0.7686, 0.8327, 0.8957, 0.9608, 1.0133, 1.0595,
     1.0962, 1.1277, 1.1487},
    {0.2698, 0.3287, 0.3904, 0.4503, 0.5082, 0.5719, 0.6346, 0.6954, 0.7533, 0.8103, 0.8692, 0.9167, 0.9585,
     0.9918, 1.0203, 1.0393},
};

}  // namespace

double Tx_Swing(int corner, int swing_index) { return kSwingTable[corner][swing_index]; }

void Tx_Tap_Weights(double swing, int pre_cursor, int post_cursor, double* taps) {
  const double unit = swing / 80.0;
  // 64-bit: any two settings the parameter string can give (each a 32-bit
  // value) are served without overflow; the result converts to double exactly.
  const long long main_cursor = 80LL - pre_cursor - post_cursor;
  taps[0] = -unit * static_cast<double>(pre_cursor);
  taps[1] = unit * static_cast<double>(main_cursor);
  taps[2] = -unit * static_cast<double>(post_cursor);
}

}  // namespace corvane
