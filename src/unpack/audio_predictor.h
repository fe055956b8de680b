// The audio filter's predictor for one byte channel: a linear prediction
// from the last three deltas whose weights follow whichever of seven trial
// predictions erred least over each 32 samples. Shared by the decoder's
// filter and the packer's forward form, which must track it exactly.
#pragma once
#include <stdint.h>

struct AudioPredictor {
  uint32_t prevByte = 0;
  int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0;
  int32_t k[3] = {};  // weights of d1, d2, d3
  uint32_t dif[7] = {};
  uint32_t count = 0;

  uint32_t Predict() {
    d3 = d2;
    d2 = prevDelta - d1;
    d1 = prevDelta;
    return ((8 * prevByte + static_cast<uint32_t>(k[0] * d1 + k[1] * d2 + k[2] * d3)) >> 3) & 0xFF;
  }

  // value: the sample byte; residual: what the stream holds for it.
  void Update(uint32_t value, uint32_t residual) {
    prevDelta = static_cast<int8_t>(value - prevByte);
    prevByte = value;
    int32_t d = static_cast<int8_t>(residual) * 8;
    dif[0] += Abs(d);
    dif[1] += Abs(d - d1);
    dif[2] += Abs(d + d1);
    dif[3] += Abs(d - d2);
    dif[4] += Abs(d + d2);
    dif[5] += Abs(d - d3);
    dif[6] += Abs(d + d3);
    if ((count++ & 31) != 0) return;
    uint32_t best = 0;
    for (uint32_t j = 1; j < 7; j++) {
      if (dif[j] < dif[best]) best = j;
    }
    for (uint32_t& v : dif) v = 0;
    // Odd winners lower a weight (down to -17), even ones raise it (up to 16).
    if (best == 0) return;
    int32_t& weight = k[(best - 1) / 2];
    if (best & 1) {
      if (weight >= -16) weight--;
    } else if (weight < 16) {
      weight++;
    }
  }

 private:
  static uint32_t Abs(int32_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); }
};
