// Encoder timings beside libfec's encode_rs_int on the same 65,536 packets.
//
// Before anything is timed, every packet is encoded by both and the check
// symbols compared, and the scratch records that encode_packet leaves are
// checked against what the encoder promises; any difference aborts the run.
// After the run the cost per packet of encode_packet over libfec's is printed.
#include <benchmark/benchmark.h>

extern "C" {  // fec.h declares C functions without a linkage block of its own
#include <fec.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/reference_field.h"
#include "tvk/gf.h"
#include "tvk/poly.h"
#include "tvk/rs_encoder.h"

namespace {

constexpr int kPackets = 65536;
constexpr int kPrimitive = 19;  // x^4 + x + 1, libfec's gfpoly 0x13
constexpr int kGeneratorBase = 1;

[[noreturn]] void fail(const char *what, int packet) {
  (void)std::fprintf(stderr, "encoder_bench: %s (packet 0x%04X)\n", what, packet);
  std::abort();
}

void set_up_field() { gf_genericGF(kPrimitive, 16, kGeneratorBase); }

// libfec's codec for the packet code: 4-bit symbols, first root alpha^1,
// 2 check symbols, shortened from 15 to 6 symbols (9 padding).
void *packet_codec() {
  static void *codec = init_rs_int(4, 0x13, kGeneratorBase, 1, 2, 15 - 6);
  if (codec == nullptr) fail("init_rs_int refused the packet code", 0);
  return codec;
}

// Plain GF(16) products modulo x^4 + x + 1 (the tests' reference field), for the
// quotient check.
const tvk::testing::ReferenceField kReference{kPrimitive, 16};

bool record_is(const GenericGFPoly &p, const std::vector<int32_t> &coefficients) {
  if (p.coefficientCount != static_cast<int32_t>(coefficients.size())) return false;
  for (int i = 0; i < TVK_POLY_CAPACITY; ++i) {
    const int32_t want = i < static_cast<int>(coefficients.size()) ? coefficients[i] : 0;
    if (p.coefficients[i] != want) return false;
  }
  return true;
}

bool same_record(const GenericGFPoly &a, const GenericGFPoly &b) {
  return std::memcmp(&a, &b, sizeof(GenericGFPoly)) == 0;
}

// The quotient of d(x) * x^2 by x^2 + 6x + 8 in normal form (leading zeros
// dropped); empty when the data are all zero.
std::vector<int32_t> packet_quotient(const unsigned data[4]) {
  int work[6] = {static_cast<int>(data[0]),
                 static_cast<int>(data[1]),
                 static_cast<int>(data[2]),
                 static_cast<int>(data[3]),
                 0,
                 0};
  const int generator[3] = {1, 6, 8};
  std::vector<int32_t> quotient;
  for (int i = 0; i < 4; ++i) {
    const int lead = work[i];
    if (lead == 0 && quotient.empty()) continue;
    quotient.push_back(lead);
    for (int j = 1; j < 3; ++j) work[i + j] ^= kReference.multiply(lead, generator[j]);
  }
  return quotient;
}

// Both encoders agree on every packet, and encode_packet leaves the scratch
// records as promised: tmpPoly_build the constant 1, tmpPoly_multiply the
// generator 1, 6, 8, tmpPoly_buildMonomial the quotient (or what it held when
// the data are all zero), and nothing else written.
void verify_all_packets() {
  set_up_field();
  void *codec = packet_codec();
  for (int packet = 0; packet < kPackets; ++packet) {
    const uint8_t message[2] = {static_cast<uint8_t>(packet >> 8),
                                static_cast<uint8_t>(packet & 0xFF)};
    const unsigned value = static_cast<unsigned>(packet);
    unsigned data[4] = {value >> 12, (value >> 8) & 15, (value >> 4) & 15, value & 15};
    unsigned parity[2] = {99, 99};
    encode_rs_int(codec, data, parity);

    const GenericGFPoly quotient_before = tmpPoly_buildMonomial;
    const GenericGFPoly untouched[] = {zero, one, tmpPoly_multiplyByMonomial, tmpPoly_t};
    const int32_t check = encode_packet(message);
    if (check != static_cast<int32_t>(parity[0] * 16 + parity[1]))
      fail("encode_packet and libfec disagree", packet);
    if (!record_is(tmpPoly_build, {1})) fail("tmpPoly_build is not the constant 1", packet);
    if (!record_is(tmpPoly_multiply, {1, 6, 8})) fail("tmpPoly_multiply is not 1, 6, 8", packet);
    const std::vector<int32_t> quotient = packet_quotient(data);
    if (quotient.empty() ? !same_record(tmpPoly_buildMonomial, quotient_before)
                         : !record_is(tmpPoly_buildMonomial, quotient)) {
      fail("tmpPoly_buildMonomial is not the quotient", packet);
    }
    if (!same_record(untouched[0], zero) || !same_record(untouched[1], one) ||
        !same_record(untouched[2], tmpPoly_multiplyByMonomial) ||
        !same_record(untouched[3], tmpPoly_t)) {
      fail("encode_packet wrote a record it must leave alone", packet);
    }
  }
}

void counters(benchmark::State &state, int64_t items_per_iteration) {
  const auto items = static_cast<double>(state.iterations() * items_per_iteration);
  state.SetItemsProcessed(static_cast<int64_t>(items));
  // Seconds per item, shown with an SI prefix (for instance 50.1n).
  state.counters["time_per_item"] =
      benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_encode_packet(benchmark::State &state) {
  set_up_field();
  int32_t sink = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    for (int packet = 0; packet < kPackets; ++packet) {
      const uint8_t message[2] = {static_cast<uint8_t>(packet >> 8),
                                  static_cast<uint8_t>(packet & 0xFF)};
      sink ^= encode_packet(message);
    }
    benchmark::DoNotOptimize(sink);
  }
  counters(state, kPackets);
}
BENCHMARK(BM_encode_packet);

void BM_libfec_encode_rs_int(benchmark::State &state) {
  void *codec = packet_codec();
  unsigned sink = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    for (unsigned packet = 0; packet < kPackets; ++packet) {
      unsigned data[4] = {packet >> 12, (packet >> 8) & 15, (packet >> 4) & 15, packet & 15};
      unsigned parity[2];
      encode_rs_int(codec, data, parity);
      sink ^= parity[0] * 16 + parity[1];
    }
    benchmark::DoNotOptimize(sink);
  }
  counters(state, kPackets);
}
BENCHMARK(BM_libfec_encode_rs_int);

// One 16-symbol codeword, 12 data symbols and 4 checks, over 256 data sets.
void BM_encode_16_4(benchmark::State &state) {
  set_up_field();
  constexpr size_t kSets = 256;
  std::vector<int32_t> data(kSets * 16);
  uint32_t seed = 12345;
  for (auto &symbol : data) {
    seed = seed * 1664525u + 1013904223u;
    symbol = static_cast<int32_t>(seed >> 28);
  }
  int32_t symbols[16];
  int32_t sink = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    for (size_t set = 0; set < kSets; ++set) {
      std::memcpy(symbols, &data[set * 16], sizeof(symbols));
      sink ^= encode(symbols, 16, 4) + symbols[15];
    }
    benchmark::DoNotOptimize(sink);
  }
  counters(state, static_cast<int64_t>(kSets));
}
BENCHMARK(BM_encode_16_4);

void BM_buildGenerator_15(benchmark::State &state) {
  set_up_field();
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(buildGenerator(15));
  }
  counters(state, 1);
}
BENCHMARK(BM_buildGenerator_15);

// Keeps the best CPU time per packet of the two packet benchmarks, for the
// ratio (the median when only aggregates are reported).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  double packet_ns = 0;
  double libfec_ns = 0;

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred) continue;
      if (run.iterations == 0) continue;
      const double ns =
          run.cpu_accumulated_time * 1e9 / static_cast<double>(run.iterations) / kPackets;
      const std::string name = run.run_name.function_name;
      if (name.rfind("BM_encode_packet", 0) == 0) keep_best(packet_ns, ns);
      if (name.rfind("BM_libfec_encode_rs_int", 0) == 0) keep_best(libfec_ns, ns);
    }
  }

 private:
  static void keep_best(double &best, double ns) {
    if (best == 0 || ns < best) best = ns;
  }
};

}  // namespace

int main(int argc, char **argv) {
  verify_all_packets();
  std::printf("checked: all %d packets agree with libfec; scratch records as documented\n",
              kPackets);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.packet_ns > 0 && reporter.libfec_ns > 0) {
    std::printf("per packet: encode_packet %.2f ns, libfec encode_rs_int %.2f ns, ratio %.3f\n",
                reporter.packet_ns, reporter.libfec_ns, reporter.packet_ns / reporter.libfec_ns);
  }
  return 0;
}
