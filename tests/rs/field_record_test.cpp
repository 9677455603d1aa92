// The encoder follows the field record as it stands at each call, however it
// got there: a caller may write any of its values between calls, or save a
// set-up's record and write it back later.
//
// Every outcome compared here is the whole of what a call leaves: its result
// (or returned record), the symbol array, `field` and all seven exported
// records, each started from the same marked contents so that a record the
// call must leave alone shows it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/encoder_records.h"
#include "support/seed.h"
#include "test_support.h"
#include "tvk/rs_encoder.h"

using V = std::vector<int32_t>;

namespace {

struct FieldSetUp {
  int32_t primitive, size, base;
};

std::string name(const FieldSetUp &s) {
  return "gf_genericGF(" + std::to_string(s.primitive) + ", " + std::to_string(s.size) + ", " +
         std::to_string(s.base) + ")";
}

void set_up(const FieldSetUp &s) { gf_genericGF(s.primitive, s.size, s.base); }

// One call of the encoder's interface.
struct Call {
  enum Kind { kPacket, kEncode, kMessage, kGenerator } kind;
  int32_t total, ec;   // encode and encode_msg counts; buildGenerator's degree in ec
  V symbols;           // encode's array (length total)
  uint8_t message[2];  // encode_packet and encode_msg
};

std::string describe(const Call &c) {
  switch (c.kind) {
    case Call::kPacket:
      return "encode_packet(" + std::to_string(c.message[0]) + ", " + std::to_string(c.message[1]) +
             ")";
    case Call::kEncode: {
      std::string s = "encode({";
      for (int32_t v : c.symbols) s += std::to_string(v) + ",";
      return s + "}, " + std::to_string(c.total) + ", " + std::to_string(c.ec) + ")";
    }
    case Call::kMessage:
      return "encode_msg(" + std::to_string(c.message[0]) + ", " + std::to_string(c.message[1]) +
             ", " + std::to_string(c.total) + ", " + std::to_string(c.ec) + ")";
    default:
      return "buildGenerator(" + std::to_string(c.ec) + ")";
  }
}

// Everything a call leaves.
struct Outcome {
  int32_t result = 0;  // the call's result; for buildGenerator the returned record's index
  V symbols;
  GenericGF field_after;
  GenericGFPoly records[tvk::testing::kEncoderRecordCount];

  bool operator==(const Outcome &o) const {
    if (result != o.result || symbols != o.symbols) return false;
    if (std::memcmp(&field_after, &o.field_after, sizeof field_after) != 0) return false;
    return std::memcmp(records, o.records, sizeof records) == 0;
  }
};

std::ostream &operator<<(std::ostream &out, const Outcome &o) {
  out << "result " << o.result << ", symbols";
  for (int32_t v : o.symbols) out << ' ' << v;
  for (int i = 0; i < tvk::testing::kEncoderRecordCount; ++i) {
    out << "\n  record " << i << ":";
    for (int32_t v : o.records[i].coefficients) out << ' ' << v;
    out << " count " << o.records[i].coefficientCount;
  }
  return out;
}

// Marked contents for every record, none of them what an encoder call writes.
void mark_records() {
  for (int i = 0; i < tvk::testing::kEncoderRecordCount; ++i) {
    GenericGFPoly *p = tvk::testing::encoder_record(i);
    for (int k = 0; k < TVK_POLY_CAPACITY; ++k) p->coefficients[k] = 100 + 16 * i + k;
    p->coefficientCount = 3 + i;
  }
}

Outcome snapshot(int32_t result, const V &symbols) {
  Outcome o;
  o.result = result;
  o.symbols = symbols;
  o.field_after = field;
  for (int i = 0; i < tvk::testing::kEncoderRecordCount; ++i)
    o.records[i] = *tvk::testing::encoder_record(i);
  return o;
}

int32_t record_index(const GenericGFPoly *p) {
  for (int i = 0; i < tvk::testing::kEncoderRecordCount; ++i) {
    if (p == tvk::testing::encoder_record(i)) return i;
  }
  return -1;
}

// Runs a call on marked records.
Outcome run(const Call &c) {
  mark_records();
  V symbols = c.symbols;
  int32_t result = 0;
  switch (c.kind) {
    case Call::kPacket:
      result = encode_packet(c.message);
      break;
    case Call::kEncode:
      result = encode(symbols.data(), c.total, c.ec);
      break;
    case Call::kMessage:
      result = encode_msg(c.message, c.total, c.ec);
      break;
    default:
      result = record_index(buildGenerator(c.ec));
      break;
  }
  return snapshot(result, symbols);
}

// ---------------------------------------------------------------------------
// What the general polynomial operations give for a call over a primitive
// set-up, within the limits: the generator multiplied out factor by factor
// with poly_multiply (so into tmpPoly_multiply), the data shifted with
// poly_multiplyByMonomial and divided with poly_divide (the quotient into
// tmpPoly_buildMonomial), and tmpPoly_build the constant 1.
GenericGFPoly *general_generator(int32_t degree) {
  poly_genericGFPoly(V{1}.data(), 1, &tmpPoly_build);
  GenericGFPoly start = tvk::testing::poly({1});
  GenericGFPoly *g = &start;
  for (int32_t i = 1; i <= degree; ++i) {
    GenericGFPoly factor = tvk::testing::poly({1, gf_exp(field.generatorBase + i - 1)});
    g = poly_multiply(g, &factor);
  }
  return degree < 1 ? &tmpPoly_build : g;
}

void general_encode(V &symbols, int32_t total, int32_t ec) {
  GenericGFPoly *generator = general_generator(ec);
  const int32_t data = total - ec;
  GenericGFPoly info = tvk::testing::poly(V(symbols.begin(), symbols.begin() + data));
  GenericGFPoly shifted;
  ASSERT_EQ(poly_multiplyByMonomial(&info, ec, 1, &shifted), 1);
  GenericGFPoly *result[2];
  ASSERT_EQ(poly_divide(&shifted, generator, result), 1);
  const int32_t k = result[1]->coefficientCount;
  for (int32_t j = 0; j < ec; ++j) {
    symbols[data + j] = j < ec - k ? 0 : result[1]->coefficients[j - (ec - k)];
  }
}

Outcome expected(const Call &c) {
  mark_records();
  V symbols = c.symbols;
  int32_t result = 1;
  switch (c.kind) {
    case Call::kEncode:
      general_encode(symbols, c.total, c.ec);
      break;
    case Call::kPacket:
    case Call::kMessage: {
      V packet = {c.message[0] >> 4, c.message[0] & 15, c.message[1] >> 4, c.message[1] & 15, 0, 0};
      const int32_t total = c.kind == Call::kPacket ? 6 : c.total;
      const int32_t ec = c.kind == Call::kPacket ? 2 : c.ec;
      general_encode(packet, total, ec);
      result = packet[4] * 16 + packet[5];
      break;
    }
    default:
      result = record_index(general_generator(c.ec));
      break;
  }
  return snapshot(result, symbols);
}

// The calls that a set-up's limits allow, one of each kind, on fixed data.
std::vector<Call> calls_for(const FieldSetUp &s) {
  const int32_t roots = s.size - s.base;  // checks whose roots the set-up writes
  const int32_t total = s.size - 1 < 2 ? 2 : s.size - 1;
  const int32_t ec = roots < total - 1 ? roots : total - 1;
  V symbols(static_cast<size_t>(total), 0);
  for (int32_t i = 0; i < total - ec; ++i) symbols[i] = (3 * i + 1) % s.size;
  std::vector<Call> calls = {{Call::kEncode, total, ec, symbols, {0, 0}},
                             {Call::kGenerator, 0, roots < 15 ? roots : 15, {}, {0, 0}}};
  if (s.size == 16 && roots >= 2) {
    calls.push_back({Call::kPacket, 6, 2, {}, {0x12, 0x34}});
    calls.push_back({Call::kMessage, 6, 3 < roots ? 3 : roots, {}, {0xA5, 0x0F}});
  }
  return calls;
}

const FieldSetUp kSetUps[] = {{19, 16, 1}, {25, 16, 0}, {19, 16, 14}, {11, 8, 1},
                              {13, 8, 3},  {7, 4, 1},   {3, 2, 0}};

// ---------------------------------------------------------------------------

// Any single value of `field` written between two calls: the second call
// leaves exactly what it leaves when nothing derived from the earlier record
// can have survived (the record made from scratch in between, by a call over
// the all-zero record).
TEST(FieldRecordTest, EveryWriteBetweenCallsIsSeen) {
  constexpr int kSlots = sizeof(GenericGF) / sizeof(int32_t);  // 16 + 16 + 3
  for (const FieldSetUp &s : kSetUps) {
    for (const Call &c : calls_for(s)) {
      for (int slot = 0; slot < kSlots; ++slot) {
        set_up(s);
        const int32_t now = reinterpret_cast<const int32_t *>(&field)[slot];
        for (int32_t value : {now + 1, now ^ 1, now ^ 16, 0, -1, 16, INT_MIN}) {
          if (value == now) continue;
          SCOPED_TRACE(name(s) + ", value " + std::to_string(slot) +
                       " := " + std::to_string(value) + ", " + describe(c));
          set_up(s);
          (void)run(c);  // whatever the tables keep, they are of the set-up's record now
          reinterpret_cast<int32_t *>(&field)[slot] = value;
          const GenericGF written = field;
          const Outcome after_write = run(c);

          std::memset(&field, 0, sizeof field);
          (void)run(c);
          field = written;
          const Outcome from_scratch = run(c);
          ASSERT_EQ(after_write, from_scratch);
        }
      }
    }
  }
}

// Hand-made tables of the reference field, with other values where a set-up
// writes nothing (logTable[0], entries at and above size).
GenericGF record_by_hand(const FieldSetUp &s) {
  const tvk::testing::ReferenceField ref{s.primitive, s.size};
  GenericGF r;
  for (int i = 0; i < 16; ++i) {
    r.expTable[i] = 40 + i;
    r.logTable[i] = -7 - i;
  }
  for (int32_t i = 0; i < s.size; ++i) r.expTable[i] = ref.power_of_alpha(i);
  for (int32_t i = 0; i + 1 < s.size; ++i) r.logTable[ref.power_of_alpha(i)] = i;
  r.size = s.size;
  r.primitive = s.primitive;
  r.generatorBase = s.base;
  return r;
}

// A primitive set-up's record written by a caller (saved from gf_genericGF and
// written back after set-ups of other sizes, or made by hand) encodes exactly
// as when gf_genericGF has just written it, whatever the last set-up was.
TEST(FieldRecordTest, ASetUpsRecordWrittenBackEncodesAsTheSetUp) {
  for (const FieldSetUp &s : kSetUps) {
    set_up(s);
    const GenericGF saved = field;
    for (const Call &c : calls_for(s)) {
      set_up(s);
      const Outcome want = run(c);
      ASSERT_EQ(want, expected(c)) << name(s) << ", " << describe(c);
      for (const FieldSetUp &last : kSetUps) {
        for (const GenericGF &written : {saved, record_by_hand(s)}) {
          SCOPED_TRACE(name(s) + " written back after " + name(last) + ", " + describe(c));
          set_up(last);
          (void)run(calls_for(last)[0]);
          field = written;
          Outcome got = run(c);
          got.field_after = want.field_after;  // entries the set-up does not write may differ
          EXPECT_EQ(field.size, s.size);
          ASSERT_EQ(got, want);
        }
      }
    }
  }
}

// Set-ups of different fields, made by gf_genericGF or by writing a saved
// record back, interleaved with packets, messages, codes and generators of
// every size the set-up allows: each call leaves what the general polynomial
// operations leave, and its codeword is zero at every root of the generator.
TEST(FieldRecordTest, InterleavedSetUpsAgreeWithTheGeneralOperations) {
  std::mt19937 rng(static_cast<uint32_t>(tvk::testing::TestSeed()));
  const auto below = [&](int32_t n) {
    return static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
  };
  std::vector<GenericGF> saved(sizeof kSetUps / sizeof kSetUps[0]);
  for (size_t i = 0; i < saved.size(); ++i) {
    set_up(kSetUps[i]);
    saved[i] = field;
  }
  for (int step = 0; step < 20000; ++step) {
    const size_t which = static_cast<size_t>(below(static_cast<int32_t>(saved.size())));
    const FieldSetUp &s = kSetUps[which];
    const int32_t how = below(3);  // gf_genericGF, the saved record, or the set-up before
    if (how == 0 || step == 0) {
      set_up(s);
    } else if (how == 1) {
      field = saved[which];
    }
    const FieldSetUp now = {field.primitive, field.size, field.generatorBase};
    const int32_t roots = now.size - now.base;
    Call c{Call::kEncode,
           0,
           0,
           {},
           {static_cast<uint8_t>(below(256)), static_cast<uint8_t>(below(256))}};
    const int32_t kind = below(now.size == 16 && roots >= 2 ? 4 : 2);
    if (kind == 0) {
      c.total = 2 + below(15);  // 2 .. 16
      c.ec = 1 + below(c.total - 1);
      if (c.ec > roots) c.ec = roots;
      c.symbols.assign(static_cast<size_t>(c.total), 0);
      const int32_t lead_zeros = below(4) == 0 ? below(c.total - c.ec + 1) : 0;
      for (int32_t i = lead_zeros; i < c.total - c.ec; ++i) c.symbols[i] = below(now.size);
      for (int32_t i = c.total - c.ec; i < c.total; ++i) c.symbols[i] = below(now.size);
    } else if (kind == 1) {
      c.kind = Call::kGenerator;
      c.ec = below((roots < 15 ? roots : 15) + 1);
    } else if (kind == 2) {
      c.kind = Call::kPacket;
      if (below(8) == 0) c.message[0] = 0;
    } else {
      c.kind = Call::kMessage;
      c.total = 6;
      c.ec = 1 + below(roots < 5 ? roots : 5);
    }
    SCOPED_TRACE("step " + std::to_string(step) + ", " + name(now) + ", " + describe(c));
    const Outcome got = run(c);
    ASSERT_EQ(got, expected(c));
    if (c.kind == Call::kEncode) {
      const tvk::testing::ReferenceField ref{now.primitive, now.size};
      for (int32_t k = now.base; k < now.base + c.ec; ++k) {
        ASSERT_EQ(ref.evaluate(got.symbols, ref.power_of_alpha(k)), 0) << "root alpha^" << k;
      }
    }
  }
}

}  // namespace
