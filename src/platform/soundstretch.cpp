// Time-stretch: speech played faster or slower without a change of pitch. A pitch-period table
// (byte 1: h, a segment being S = 2h samples; bytes 2..5: samples covered, big-endian; then one
// byte per period, period - h) says where whole pitch periods can be dropped or repeated. Per
// segment the node keeps the error between the input it used and the speed times the output it
// made, and drops or repeats a period when that brings the error nearer 0; the join is a linear
// cross-fade over one segment.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/hlsfile.h"
#include "platform/soundlib.h"

namespace snd {

namespace {

constexpr int kMaxSegment = 510;               // 2 x 255
constexpr int kStage = 2 * kMaxSegment + 256;  // the most input one decision needs

struct Stretch : Node {
  const uint8_t* table;
  uint32_t bytes;
  int h, segment;
  int64_t covered;  // input samples the table still covers
  uint32_t cursor;  // next period byte, from byte 6
  float speed;
  float error;
  bool passThrough;
  bool ended;
  int inCount;
  int outPos, outCount;
  float in[kStage];
  float out[2 * kMaxSegment];
};

// Fills the staged input up to `need` samples; false at the source's end.
bool Stage(Stretch* s, int need) {
  if (s->inCount >= need) return true;
  const int got = s->next->fill(s->next, need - s->inCount, s->in + s->inCount, nullptr);
  if (got < 0) return false;
  s->inCount = need;
  return true;
}

void Consume(Stretch* s, int n) {
  std::memmove(s->in, s->in + n, sizeof(float) * (s->inCount - n));
  s->inCount -= n;
  s->covered -= n;
}

// out[k] goes from a[k] to b[k] over the segment.
void CrossFade(const float* a, const float* b, float* out, int n) {
  for (int k = 0; k < n; ++k) {
    const float w = static_cast<float>(k + 1) / static_cast<float>(n);
    out[k] = a[k] + (b[k] - a[k]) * w;
  }
}

// Makes the next segment's output; false when the table no longer applies.
bool Segment(Stretch* s) {
  const int S = s->segment;
  if (s->passThrough || S == 0 || s->covered < 2 * S || 6 + s->cursor >= s->bytes) return false;
  const int P = s->table[6 + s->cursor] + s->h;
  const float x = s->speed;
  const float plain = s->error + S - x * S;
  if (x >= 1.0f) {
    const float dropped = s->error + S + P - x * S;
    if (std::fabs(dropped) <= std::fabs(plain) && P > 0) {
      if (!Stage(s, S + P)) return false;
      CrossFade(s->in, s->in + P, s->out, S);
      s->outCount = S;
      s->error = dropped;
      Consume(s, S + P);
      ++s->cursor;
      return true;
    }
  } else {
    const float repeated = s->error + 2 * S - P - 2 * x * S;
    if (std::fabs(repeated) <= std::fabs(plain) && P > 0 && P <= S) {
      if (!Stage(s, 2 * S)) return false;
      std::memcpy(s->out, s->in, sizeof(float) * S);
      CrossFade(s->in + S, s->in + S - P, s->out + S, S);
      s->outCount = 2 * S;
      s->error = repeated;
      Consume(s, 2 * S - P);
      s->cursor += 2;
      return true;
    }
  }
  if (!Stage(s, S)) return false;
  std::memcpy(s->out, s->in, sizeof(float) * S);
  s->outCount = S;
  s->error = plain;
  Consume(s, S);
  ++s->cursor;
  return true;
}

int FillStretch(Node* node, int count, float* out, float*) {
  auto* s = static_cast<Stretch*>(node);
  int k = 0;
  while (k < count) {
    if (s->outPos < s->outCount) {
      const int m = std::min(count - k, s->outCount - s->outPos);
      std::memcpy(out + k, s->out + s->outPos, sizeof(float) * m);
      s->outPos += m;
      k += m;
      continue;
    }
    s->outPos = s->outCount = 0;
    if (!s->ended && Segment(s)) continue;
    s->passThrough = true;
    // Past the table: what is staged first, then the source itself.
    if (s->inCount) {
      const int m = std::min(count - k, s->inCount);
      std::memcpy(out + k, s->in, sizeof(float) * m);
      Consume(s, m);
      k += m;
      continue;
    }
    const int got = s->next->fill(s->next, count - k, out + k, nullptr);
    if (got < 0) {
      if (k == 0) return -1;
      std::fill(out + k, out + count, 0.0f);
    }
    break;
  }
  return count;
}

}  // namespace

Node* MakeStretch(const uint8_t* table, uint32_t bytes) {
  if (!table || bytes < 6) return nullptr;
  auto* s = static_cast<Stretch*>(Alloc(sizeof(Stretch)));
  if (!s) return nullptr;
  new (s) Stretch{};
  s->fill = FillStretch;
  s->order = kOrderStretch;
  s->table = table;
  s->bytes = bytes;
  s->h = table[1];
  s->segment = 2 * s->h;
  s->covered = ENDIAN_getbig(table + 2, 4);
  s->speed = 1.0f;
  return s;
}

void SetStretchSpeed(Node* node, float speed) { static_cast<Stretch*>(node)->speed = speed; }

}  // namespace snd
