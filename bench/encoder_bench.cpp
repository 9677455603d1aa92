// The encoder beside libfec's encode_rs_int and encode_rs_char, one table.
//
// Rows: encode_packet on all 65,536 packets in counting order and in a
// shuffled order, and encode on six codes over GF(16), GF(8) and GF(4), each
// on 256 fixed data sets. Every row times the library and libfec (both entry
// points) on the same inputs. Before anything is timed, every input is encoded
// by all three and the check symbols compared, and the packets' scratch
// records checked against what the encoder promises; any difference aborts.
//
// By default every benchmark runs 21 rounds, interleaved at random with the
// others, and the table shows the median time per packet or codeword of each
// and the ratios of those medians (below 1: the library is faster). Google
// Benchmark's flags given on the command line replace the defaults, e.g.
//   encoder_bench --benchmark_repetitions=5 --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

extern "C" {  // fec.h declares C functions without a linkage block of its own
#include <fec.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/reference_field.h"
#include "tvk/gf.h"
#include "tvk/poly.h"
#include "tvk/rs_encoder.h"

namespace {

constexpr int kPackets = 65536;
constexpr int kSets = 256;  // data sets per code
constexpr int kGeneratorBase = 1;
constexpr uint32_t kShuffleSeed = 20240613;

[[noreturn]] void fail(const std::string &what) {
  (void)std::fprintf(stderr, "encoder_bench: %s\n", what.c_str());
  std::abort();
}

// One row of the table. Packets are the GF(16) code of 6 symbols with 2
// checks (libfec: 15 symbols shortened by 9).
struct Row {
  const char *name;
  int symsize, gfpoly;  // libfec's symbol bits and field polynomial; also gf_genericGF's
  int total, data;      // symbols per codeword, data symbols among them
  bool packets;         // encode_packet on 65,536 packets instead of encode on kSets sets
  bool shuffled;        // packets in a fixed shuffled order
};

const Row kRows[] = {
    {"encode_packet, counting order", 4, 0x13, 6, 4, true, false},
    {"encode_packet, shuffled order", 4, 0x13, 6, 4, true, true},
    {"encode GF(16) RS(15,3)", 4, 0x13, 15, 3, false, false},
    {"encode GF(8) RS(7,3)", 3, 0xB, 7, 3, false, false},
    {"encode GF(4) RS(3,1)", 2, 0x7, 3, 1, false, false},
    {"encode GF(16) RS(15,11)", 4, 0x13, 15, 11, false, false},
    {"encode GF(16) RS(15,13)", 4, 0x13, 15, 13, false, false},
    {"encode GF(8) RS(7,5)", 3, 0xB, 7, 5, false, false},
};
constexpr int kRowCount = sizeof(kRows) / sizeof(kRows[0]);

enum Who { kLibrary, kFecInt, kFecChar, kWhoCount };
const char *const kWhoNames[kWhoCount] = {"library", "libfec_int", "libfec_char"};

int field_size(const Row &row) { return 1 << row.symsize; }
int checks(const Row &row) { return row.total - row.data; }
void set_up_field(const Row &row) { gf_genericGF(row.gfpoly, field_size(row), kGeneratorBase); }

void *fec_int(const Row &row) {
  void *rs = init_rs_int(row.symsize, row.gfpoly, kGeneratorBase, 1, checks(row),
                         field_size(row) - 1 - row.total);
  if (rs == nullptr) fail(std::string("init_rs_int refused ") + row.name);
  return rs;
}

void *fec_char(const Row &row) {
  void *rs = init_rs_char(row.symsize, row.gfpoly, kGeneratorBase, 1, checks(row),
                          field_size(row) - 1 - row.total);
  if (rs == nullptr) fail(std::string("init_rs_char refused ") + row.name);
  return rs;
}

// The packets of a row, in its order.
std::vector<uint16_t> make_packet_order(bool shuffled) {
  std::vector<uint16_t> order(kPackets);
  for (int i = 0; i < kPackets; ++i) order[i] = static_cast<uint16_t>(i);
  if (shuffled) {
    std::mt19937 rng(kShuffleSeed);
    std::shuffle(order.begin(), order.end(), rng);
  }
  return order;
}

const std::vector<uint16_t> &packet_order(bool shuffled) {
  static const std::vector<uint16_t> counting = make_packet_order(false);
  static const std::vector<uint16_t> shuffle = make_packet_order(true);
  return shuffled ? shuffle : counting;
}

// kSets codewords of a code, data symbols random in the field, checks 0.
std::vector<int32_t> code_sets(const Row &row) {
  std::mt19937 rng(static_cast<uint32_t>(row.total * 100 + row.data));
  std::vector<int32_t> sets(static_cast<size_t>(kSets) * 16, 0);
  for (int s = 0; s < kSets; ++s) {
    for (int i = 0; i < row.data; ++i) {
      sets[static_cast<size_t>(s) * 16 + i] = static_cast<int32_t>(rng() % field_size(row));
    }
  }
  return sets;
}

uint8_t high(uint16_t packet) { return static_cast<uint8_t>(packet >> 8); }
uint8_t low(uint16_t packet) { return static_cast<uint8_t>(packet & 0xFF); }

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

// Plain GF(16) products modulo x^4 + x + 1 (the tests' reference field), for
// the quotient check.
const tvk::testing::ReferenceField kReference{0x13, 16};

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

// All three agree on every packet, and encode_packet leaves the scratch
// records as promised: tmpPoly_build the constant 1, tmpPoly_multiply the
// generator 1, 6, 8, tmpPoly_buildMonomial the quotient (or what it held when
// the data are all zero), and nothing else written.
void verify_packets(const Row &row) {
  set_up_field(row);
  void *rs_int = fec_int(row);
  void *rs_char = fec_char(row);
  for (const uint16_t packet : packet_order(row.shuffled)) {
    const uint8_t message[2] = {high(packet), low(packet)};
    const unsigned value = packet;
    unsigned data[4] = {value >> 12, (value >> 8) & 15, (value >> 4) & 15, value & 15};
    unsigned parity[2] = {99, 99};
    encode_rs_int(rs_int, data, parity);
    unsigned char data_char[4] = {
        static_cast<unsigned char>(data[0]), static_cast<unsigned char>(data[1]),
        static_cast<unsigned char>(data[2]), static_cast<unsigned char>(data[3])};
    unsigned char parity_char[2] = {99, 99};
    encode_rs_char(rs_char, data_char, parity_char);

    const GenericGFPoly quotient_before = tmpPoly_buildMonomial;
    const GenericGFPoly untouched[] = {zero, one, tmpPoly_multiplyByMonomial, tmpPoly_t};
    const int32_t check = encode_packet(message);
    char where[64];
    (void)std::snprintf(where, sizeof where, " (packet 0x%04X)", packet);
    if (check != static_cast<int32_t>(parity[0] * 16 + parity[1]) ||
        check != parity_char[0] * 16 + parity_char[1]) {
      fail(std::string("encode_packet and libfec disagree") + where);
    }
    if (!record_is(tmpPoly_build, {1})) fail(std::string("tmpPoly_build is not 1") + where);
    if (!record_is(tmpPoly_multiply, {1, 6, 8}))
      fail(std::string("tmpPoly_multiply is not 1, 6, 8") + where);
    const std::vector<int32_t> quotient = packet_quotient(data);
    if (quotient.empty() ? !same_record(tmpPoly_buildMonomial, quotient_before)
                         : !record_is(tmpPoly_buildMonomial, quotient)) {
      fail(std::string("tmpPoly_buildMonomial is not the quotient") + where);
    }
    if (!same_record(untouched[0], zero) || !same_record(untouched[1], one) ||
        !same_record(untouched[2], tmpPoly_multiplyByMonomial) ||
        !same_record(untouched[3], tmpPoly_t)) {
      fail(std::string("encode_packet wrote a record it must leave alone") + where);
    }
  }
  free_rs_int(rs_int);
  free_rs_char(rs_char);
}

void verify_code(const Row &row) {
  set_up_field(row);
  void *rs_int = fec_int(row);
  void *rs_char = fec_char(row);
  std::vector<int32_t> sets = code_sets(row);
  for (int s = 0; s < kSets; ++s) {
    int32_t *symbols = &sets[static_cast<size_t>(s) * 16];
    unsigned data[16] = {};
    unsigned char data_char[16] = {};
    for (int i = 0; i < row.data; ++i) {
      data[i] = static_cast<unsigned>(symbols[i]);
      data_char[i] = static_cast<unsigned char>(symbols[i]);
    }
    encode_rs_int(rs_int, data, data + row.data);
    encode_rs_char(rs_char, data_char, data_char + row.data);
    if (encode(symbols, row.total, checks(row)) != 1) fail(std::string("refused ") + row.name);
    for (int i = row.data; i < row.total; ++i) {
      if (static_cast<unsigned>(symbols[i]) != data[i] || data_char[i] != data[i]) {
        fail(std::string("the encoders disagree on ") + row.name + ", set " + std::to_string(s));
      }
    }
  }
  free_rs_int(rs_int);
  free_rs_char(rs_char);
}

void counters(benchmark::State &state, int items_per_iteration) {
  state.SetItemsProcessed(state.iterations() * items_per_iteration);
}

void time_packets(benchmark::State &state, const Row &row, Who who) {
  const std::vector<uint16_t> &order = packet_order(row.shuffled);
  set_up_field(row);
  void *rs = who == kFecInt ? fec_int(row) : (who == kFecChar ? fec_char(row) : nullptr);
  unsigned sink = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    switch (who) {
      case kLibrary:
        for (const uint16_t packet : order) {
          const uint8_t message[2] = {high(packet), low(packet)};
          sink ^= static_cast<unsigned>(encode_packet(message));
        }
        break;
      case kFecInt:
        for (const uint16_t packet : order) {
          const unsigned value = packet;
          unsigned data[4] = {value >> 12, (value >> 8) & 15, (value >> 4) & 15, value & 15};
          unsigned parity[2];
          encode_rs_int(rs, data, parity);
          sink ^= parity[0] * 16 + parity[1];
        }
        break;
      default:
        for (const uint16_t packet : order) {
          unsigned char data[4] = {static_cast<unsigned char>(packet >> 12),
                                   static_cast<unsigned char>((packet >> 8) & 15),
                                   static_cast<unsigned char>((packet >> 4) & 15),
                                   static_cast<unsigned char>(packet & 15)};
          unsigned char parity[2];
          encode_rs_char(rs, data, parity);
          sink ^= parity[0] * 16u + parity[1];
        }
        break;
    }
    benchmark::DoNotOptimize(sink);
  }
  if (who == kFecInt) free_rs_int(rs);
  if (who == kFecChar) free_rs_char(rs);
  counters(state, kPackets);
}

void time_code(benchmark::State &state, const Row &row, Who who) {
  const std::vector<int32_t> sets = code_sets(row);
  std::vector<int32_t> symbols = sets;
  std::vector<unsigned> data(sets.begin(), sets.end());
  std::vector<unsigned char> data_char(sets.begin(), sets.end());
  set_up_field(row);
  void *rs = who == kFecInt ? fec_int(row) : (who == kFecChar ? fec_char(row) : nullptr);
  const int ec = checks(row);
  unsigned sink = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    for (size_t s = 0; s < kSets; ++s) {
      const size_t at = s * 16;
      switch (who) {
        case kLibrary:
          sink ^= static_cast<unsigned>(encode(&symbols[at], row.total, ec) + symbols[at + 15]);
          break;
        case kFecInt:
          encode_rs_int(rs, &data[at], &data[at + row.data]);
          sink ^= data[at + row.total - 1];
          break;
        default:
          encode_rs_char(rs, &data_char[at], &data_char[at + row.data]);
          sink ^= data_char[at + row.total - 1];
          break;
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  if (who == kFecInt) free_rs_int(rs);
  if (who == kFecChar) free_rs_char(rs);
  counters(state, kSets);
}

// Collects the CPU time per packet or codeword of every round; prints nothing
// until the table.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  std::map<std::string, std::vector<double>> rounds;  // benchmark name -> ns per item

  bool ReportContext(const Context & /*context*/) override { return true; }

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const auto found = run.counters.find("items_per_second");
      if (found == run.counters.end()) continue;
      const double items = static_cast<double>(run.iterations) *
                           (run.run_name.function_name.rfind("packets", 0) == 0 ? kPackets : kSets);
      rounds[run.run_name.function_name].push_back(run.cpu_accumulated_time * 1e9 / items);
    }
  }

  double median(const std::string &name) const {
    const auto found = rounds.find(name);
    if (found == rounds.end() || found->second.empty()) return 0;
    std::vector<double> v = found->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  size_t round_count(const std::string &name) const {
    const auto found = rounds.find(name);
    return found == rounds.end() ? 0 : found->second.size();
  }
};

std::string benchmark_name(int row, Who who) {
  return std::string(kRows[row].packets ? "packets" : "code") + std::to_string(row) + "/" +
         kWhoNames[who];
}

void print_table(const TableReporter &reporter) {
  std::printf("\n%-31s %12s %12s %12s %8s %8s\n", "work (ns per packet or codeword)", "library",
              "fec_int", "fec_char", "vs int", "vs char");
  size_t fewest = 0;
  for (int row = 0; row < kRowCount; ++row) {
    double ns[kWhoCount];
    for (int who = 0; who < kWhoCount; ++who) {
      const std::string name = benchmark_name(row, static_cast<Who>(who));
      ns[who] = reporter.median(name);
      const size_t n = reporter.round_count(name);
      if (n > 0 && (fewest == 0 || n < fewest)) fewest = n;
    }
    if (ns[kLibrary] == 0 && ns[kFecInt] == 0 && ns[kFecChar] == 0) continue;  // filtered out
    const auto ratio = [&](Who who) { return ns[who] > 0 ? ns[kLibrary] / ns[who] : 0.0; };
    std::printf("%-31s %12.2f %12.2f %12.2f %7.2fx %7.2fx\n", kRows[row].name, ns[kLibrary],
                ns[kFecInt], ns[kFecChar], ratio(kFecInt), ratio(kFecChar));
  }
  std::printf("medians of %zu rounds (CPU time); ratio = library / libfec, below 1 is faster\n",
              fewest);
}

}  // namespace

int main(int argc, char **argv) {
  for (const Row &row : kRows) {
    if (row.packets) {
      verify_packets(row);
    } else {
      verify_code(row);
    }
  }
  std::printf(
      "checked: every packet and code set agrees with libfec; packet records as documented\n");

  // Defaults first, so that the same flags on the command line win.
  std::vector<char *> args = {argv[0]};
  static char repetitions[] = "--benchmark_repetitions=21";
  static char min_time[] = "--benchmark_min_time=0.05";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.end(), {repetitions, min_time, interleave});
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  for (int row = 0; row < kRowCount; ++row) {
    for (int who = 0; who < kWhoCount; ++who) {
      const Row *r = &kRows[row];
      const Who w = static_cast<Who>(who);
      benchmark::RegisterBenchmark(benchmark_name(row, w).c_str(), [r, w](benchmark::State &state) {
        if (r->packets) {
          time_packets(state, *r, w);
        } else {
          time_code(state, *r, w);
        }
      });
    }
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_table(reporter);
  return 0;
}
