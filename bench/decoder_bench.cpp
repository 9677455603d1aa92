// Decoding beside encoding: a packet checked (valid, one wrong nibble, two
// wrong nibbles) against the library's encode_packet, and longer GF(16) codes.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "tvk/rs_decoder.h"
#include "tvk/rs_encoder.h"

namespace {

void BM_EncodePacketLibrary(benchmark::State &state) {
  gf_genericGF(19, 16, 1);
  uint8_t msg[2] = {0x12, 0x34};
  while (state.KeepRunning()) {
    benchmark::DoNotOptimize(encode_packet(msg));
    ++msg[1];
  }
}
BENCHMARK(BM_EncodePacketLibrary);

void BM_EncodePacketDecoderSide(benchmark::State &state) {
  RsDecoder dec;
  rsd_setUp(&dec, 19, 16, 1);
  uint8_t msg[2] = {0x12, 0x34};
  while (state.KeepRunning()) {
    benchmark::DoNotOptimize(rsd_encodePacket(&dec, msg));
    ++msg[1];
  }
}
BENCHMARK(BM_EncodePacketDecoderSide);

// state.range(0) wrong nibbles: 0 (valid), 1 (corrected), 2 (detected or miscorrected).
void BM_CheckPacket(benchmark::State &state) {
  RsDecoder dec;
  rsd_setUp(&dec, 19, 16, 1);
  const uint8_t sent[2] = {0x12, 0x34};
  const int32_t check = rsd_encodePacket(&dec, sent);
  uint8_t got[2] = {sent[0], sent[1]};
  if (state.range(0) >= 1) got[0] ^= 0x50;
  if (state.range(0) >= 2) got[1] ^= 0x07;
  RsPacketResult r;
  while (state.KeepRunning()) {
    benchmark::DoNotOptimize(rsd_checkPacket(&dec, got, check, &r));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CheckPacket)->Arg(0)->Arg(1)->Arg(2);

// A 15-symbol word with state.range(0) check symbols and half as many errors
// (the copy of the word is part of the timing).
void BM_DecodeLong(benchmark::State &state) {
  const auto ec = static_cast<int32_t>(state.range(0));
  RsDecoder dec;
  rsd_setUp(&dec, 19, 16, 1);
  int32_t sent[15] = {};
  for (int32_t j = 0; j < 15 - ec; ++j) sent[j] = (j * 7 + 3) & 15;
  rsd_encode(&dec, sent, 15, ec);
  while (state.KeepRunning()) {
    int32_t word[15];
    for (int32_t j = 0; j < 15; ++j) word[j] = sent[j];
    for (int32_t k = 0; k < ec / 2; ++k) word[2 * k + 1] ^= k + 1;
    benchmark::DoNotOptimize(rsd_decode(&dec, word, 15, ec, nullptr));
  }
}
BENCHMARK(BM_DecodeLong)->Arg(2)->Arg(4)->Arg(8);

void BM_EncodeLongLibrary(benchmark::State &state) {
  const auto ec = static_cast<int32_t>(state.range(0));
  gf_genericGF(19, 16, 1);
  int32_t word[15] = {};
  for (int32_t j = 0; j < 15 - ec; ++j) word[j] = (j * 7 + 3) & 15;
  while (state.KeepRunning()) {
    benchmark::DoNotOptimize(encode(word, 15, ec));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EncodeLongLibrary)->Arg(2)->Arg(4)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
