// Rounding to the nearest integer, halves to the even neighbour, without
// the maths library: adding 2^52 to a smaller magnitude leaves no bits for
// a fraction, so the addition itself rounds, in the processor's default
// mode (to nearest, ties to even), and taking 2^52 away again is exact.
#pragma once

inline double RoundHalfEven(double x) {
  constexpr double kTwoTo52 = 4503599627370496.0;
  if (!(x > -kTwoTo52 && x < kTwoTo52)) return x;  // already integral, or NaN
  return x >= 0 ? (x + kTwoTo52) - kTwoTo52 : -((-x + kTwoTo52) - kTwoTo52);
}
