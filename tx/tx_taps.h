// Transmit swing and the three tap weights of the bit-spaced equaliser.
//
// Swing [V]: a constant table of 3 process corners x 16 swing indices.
// Taps, from swing s, pre-cursor setting a and post-cursor setting b (each in
// steps of one eightieth of the swing):
//   unit = s / 80.0
//   taps[0] = -unit * a                (pre-cursor: the current sample)
//   taps[1] =  unit * (80 - a - b)     (main cursor: one bit earlier; 80 - a - b
//                                       formed in 64-bit integer arithmetic first)
//   taps[2] = -unit * b                (post-cursor: two bits earlier)
// Any int a, b is allowed (a negative one flips its tap's sign).
#ifndef CORVANE_TX_TX_TAPS_H
#define CORVANE_TX_TX_TAPS_H

namespace corvane {

inline constexpr int kTxCorners = 3;        // PVT 0 .. 2
inline constexpr int kTxSwingIndices = 16;  // TXDIFFCTRL 0 .. 15
inline constexpr int kTxTaps = 3;

// Swing [V] of corner 0..2 at swing index 0..15. Out-of-range arguments are
// the caller's fault (no entry exists).
double Tx_Swing(int corner, int swing_index);

// taps: kTxTaps values written, pre-cursor first.
void Tx_Tap_Weights(double swing, int pre_cursor, int post_cursor, double* taps);

}  // namespace corvane

#endif  // CORVANE_TX_TX_TAPS_H
