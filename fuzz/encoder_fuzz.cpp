// libFuzzer target for the Reed-Solomon encoder.
//
// Each input is a program: a sequence of calls to every exported encoder
// function with arbitrary 32-bit arguments, on the exported records and on
// heap records whose contents the input chooses (any coefficientCount, any
// coefficient), with the pointers that the calls return fed back as operands.
// Under ASan and UBSan any access outside a table or record, any overflow and
// any hang is a finding. On top of memory safety a few invariants are checked
// against an independent model of GF(2^m) (carry-less products, no tables) and
// abort() when they break.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/encoder_records.h"
#include "support/reference_field.h"
#include "tvk/gf.h"
#include "tvk/poly.h"
#include "tvk/rs_encoder.h"

namespace {

constexpr int kCapacity = TVK_POLY_CAPACITY;
constexpr int kLocalRecords = 4;
constexpr int kResultSlots = 8;

[[noreturn]] void fail(const char *what) {
  (void)std::fprintf(stderr, "encoder_fuzz: invariant broken: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(cond)      \
  do {                        \
    if (!(cond)) fail(#cond); \
  } while (0)

// ---------------------------------------------------------------------------
// The reference field of tests/support: GF(2^m) modulo the reduction polynomial
// that a set-up with (primitive, size) really uses. Independent of the tables.
using RefField = tvk::testing::ReferenceField;

bool is_power_of_two_size(int32_t size) {
  return size == 2 || size == 4 || size == 8 || size == 16;
}

// ---------------------------------------------------------------------------
// What the program knows about `field`: the last set-up, unless the input
// has scribbled on the tables since.
struct FieldModel {
  bool from_setup = false;  // tables are exactly what the last gf_genericGF wrote
  bool primitive = false;   // that set-up used a primitive polynomial of a 2^m size
  RefField ref = {0, 0};
};

constexpr int kSavedRecords = 2;

struct Program {
  FuzzedDataProvider &in;
  GenericGF saved[kSavedRecords] = {};  // all zero, as `field` at load
  FieldModel saved_models[kSavedRecords];
  // What the last gf_genericGF of this input found: over a record that is no
  // primitive set-up's, the encoder takes the tables as they stand after a
  // primitive set-up of the record's size, and refuses otherwise.
  bool last_setup_primitive = false;
  int32_t last_setup_size = 0;
  std::unique_ptr<GenericGFPoly> locals[kLocalRecords];
  GenericGFPoly *results[kResultSlots] = {};
  int result_next = 0;
  FieldModel model;

  explicit Program(FuzzedDataProvider &input) : in(input) {
    for (auto &local : locals) {
      local.reset(new GenericGFPoly);  // one heap block each: ASan sees any overrun
      std::memset(local.get(), 0, sizeof(GenericGFPoly));
    }
  }

  // An integer: mostly values near the interesting ranges, sometimes extremes.
  int32_t integer() {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        return in.ConsumeIntegralInRange<int32_t>(-2, 17);
      case 1: {
        static constexpr int32_t kEdges[] = {
            INT32_MIN, INT32_MIN + 1, -65536, -17,   -16,     -15,           31,
            32,        255,           256,    65535, 1 << 30, INT32_MAX - 1, INT32_MAX};
        return kEdges[in.ConsumeIntegralInRange<size_t>(0, sizeof(kEdges) / sizeof(kEdges[0]) - 1)];
      }
      case 2:
        return in.ConsumeIntegralInRange<int32_t>(0, 15);
      default:
        return in.ConsumeIntegral<int32_t>();
    }
  }

  // Any record the program can name: an exported one, a local one, or a
  // pointer an earlier call returned.
  GenericGFPoly *record() {
    const int choice = in.ConsumeIntegralInRange<int>(
        0, tvk::testing::kEncoderRecordCount + kLocalRecords + kResultSlots - 1);
    if (choice < tvk::testing::kEncoderRecordCount) return tvk::testing::encoder_record(choice);
    if (choice < tvk::testing::kEncoderRecordCount + kLocalRecords) {
      return locals[choice - tvk::testing::kEncoderRecordCount].get();
    }
    GenericGFPoly *earlier = results[choice - tvk::testing::kEncoderRecordCount - kLocalRecords];
    return earlier != nullptr ? earlier : &zero;
  }

  void keep(GenericGFPoly *p) {
    FUZZ_CHECK(p != nullptr);
    results[result_next] = p;
    result_next = (result_next + 1) % kResultSlots;
  }

  // -------------------------------------------------------------------------
  void scribble_record() {
    GenericGFPoly *p = record();
    if (in.ConsumeBool()) {
      p->coefficientCount = integer();
    } else {
      const int32_t n = in.ConsumeIntegralInRange<int32_t>(0, kCapacity);
      for (int32_t i = 0; i < kCapacity; ++i) p->coefficients[i] = i < n ? integer() : 0;
      p->coefficientCount = in.ConsumeBool() ? n : integer();
    }
  }

  void scribble_field() {
    const int slot = in.ConsumeIntegralInRange<int>(0, 34);
    const int32_t value = integer();
    if (slot < 16) {
      field.expTable[slot] = value;
    } else if (slot < 32) {
      field.logTable[slot - 16] = value;
    } else if (slot == 32) {
      field.size = value;
    } else if (slot == 33) {
      // The tables stay what the set-up wrote; the record need not stay a
      // primitive set-up's.
      field.primitive = value;
      return;
    } else {
      field.generatorBase = value;  // the tables stay what the set-up wrote
      return;
    }
    model.from_setup = false;
  }

  // A caller may save the whole record and write it back later, after other
  // set-ups: the encoder then works as it did after the saved set-up.
  void save_or_restore_field() {
    const int k = in.ConsumeIntegralInRange<int>(0, kSavedRecords - 1);
    if (in.ConsumeBool()) {
      saved[k] = field;
      saved_models[k] = model;
    } else {
      field = saved[k];
      model = saved_models[k];
    }
  }

  // Whether `field` holds exactly what gf_genericGF writes for a primitive
  // polynomial of a 2^m size, by the reference field's own arithmetic.
  bool record_is_primitive_setup() const {
    if (!is_power_of_two_size(field.size)) return false;
    const RefField f{field.primitive, field.size};
    if (!f.is_primitive()) return false;
    for (int32_t i = 0; i < field.size; ++i) {
      const int32_t power = f.power_of_alpha(i);
      if (field.expTable[i] != power) return false;
      if (i < field.size - 1 && field.logTable[power] != i) return false;
    }
    return true;
  }

  // Tables that a primitive set-up wrote, in a record that may since have
  // been changed (its polynomial) or written back from a save: the encoder
  // takes them as they stand when the record is itself a primitive set-up's,
  // or when the last gf_genericGF was primitive and of the record's size (a
  // written-back record need not be the last set-up's); else it refuses.
  bool encoder_takes_the_tables() const {
    return record_is_primitive_setup() || (last_setup_primitive && field.size == last_setup_size);
  }

  void setup() {
    int32_t primitive;
    int32_t size;
    if (in.ConsumeBool()) {
      static constexpr int32_t kPrimitives[] = {3, 7, 11, 13, 19, 25, 9, 15, 17, 31};
      static constexpr int32_t kSizes[] = {2, 4, 8, 16};
      primitive = kPrimitives[in.ConsumeIntegralInRange<size_t>(0, 9)];
      size = kSizes[in.ConsumeIntegralInRange<size_t>(0, 3)];
    } else {
      primitive = integer();
      size = integer();
    }
    const int32_t base = integer();
    gf_genericGF(primitive, size, base);

    FUZZ_CHECK(field.size == size && field.primitive == primitive && field.generatorBase == base);
    FUZZ_CHECK(zero.coefficientCount == 1 && zero.coefficients[0] == 0);
    FUZZ_CHECK(one.coefficientCount == 1 && one.coefficients[0] == 1);
    model.from_setup = true;
    model.primitive = false;
    last_setup_primitive = false;
    last_setup_size = size;
    if (is_power_of_two_size(size)) {
      model.ref = RefField{primitive, size};
      model.primitive = model.ref.is_primitive();
      last_setup_primitive = model.primitive;
      if (model.primitive) {
        for (int32_t i = 0; i < size; ++i) {
          FUZZ_CHECK(field.expTable[i] == model.ref.power_of_alpha(i));
        }
      }
    }
  }

  void element_ops() {
    const int32_t a = integer();
    const int32_t b = integer();
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
        FUZZ_CHECK(gf_addOrSubtract(a, b) == (a ^ b));
        break;
      case 1:
        (void)gf_exp(a);
        break;
      case 2:
        if (a == 0) FUZZ_CHECK(gf_log(a) == -10);
        (void)gf_log(a);
        break;
      case 3: {
        const int32_t inverse = gf_inverse(a);
        if (a == 0) FUZZ_CHECK(inverse == 0);
        if (tables_primitive() && a > 0 && a < field.size) {
          FUZZ_CHECK(model.ref.multiply(a, inverse) == 1);
        }
        break;
      }
      default: {
        const int32_t product = gf_multiply(a, b);
        if (a == 0 || b == 0) FUZZ_CHECK(product == 0);
        if (tables_primitive() && in_field(a) && in_field(b)) {
          FUZZ_CHECK(product == model.ref.multiply(a, b));
        }
        break;
      }
    }
  }

  // Tables that a primitive set-up wrote (the model's field), whatever has
  // happened to the rest of the record since: the arithmetic is checkable.
  bool tables_primitive() const { return model.from_setup && model.primitive; }
  // Such tables, which the encoder also takes (encoder_takes_the_tables).
  bool primitive_field() const { return tables_primitive() && encoder_takes_the_tables(); }
  // Tables that a set-up wrote, which the encoder refuses.
  bool refused_field() const { return model.from_setup && !encoder_takes_the_tables(); }
  bool in_field(int32_t v) const { return v >= 0 && v < field.size; }

  void build_monomial() {
    const int32_t degree = integer();
    const int32_t coefficient = integer();
    GenericGFPoly *out = record();
    const int32_t written = gf_buildMonomial(degree, coefficient, out);
    if (degree < 0) FUZZ_CHECK(written == 0);
    if (written == 1) keep(out);
  }

  void construct() {
    const int32_t n = integer();
    GenericGFPoly *out = record();
    const int32_t readable = n < 0 ? 0 : (n > kCapacity ? kCapacity : n);
    if (in.ConsumeBool()) {
      // A source of exactly the entries it may read.
      std::unique_ptr<int32_t[]> source(new int32_t[readable]);
      for (int32_t i = 0; i < readable; ++i) source[i] = integer();
      poly_genericGFPoly(source.get(), n, out);
    } else {
      poly_genericGFPoly(record()->coefficients, n, out);  // may overlap out
    }
    FUZZ_CHECK(out->coefficientCount >= 0 && out->coefficientCount <= kCapacity);
    keep(out);
  }

  void queries() {
    GenericGFPoly *p = record();
    const int32_t a = integer();
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        (void)poly_getDegree(p);
        break;
      case 1:
        FUZZ_CHECK(poly_isZero(p) == (p->coefficients[0] == 0 ? 1 : 0));
        break;
      case 2:
        (void)poly_getCoefficient(p, a);
        break;
      default:
        (void)poly_evaluateAt(p, a);
        break;
    }
  }

  void add() {
    GenericGFPoly *p = record();
    GenericGFPoly *other = record();
    GenericGFPoly *out = record();
    const bool p_zero = p->coefficients[0] == 0;
    GenericGFPoly *sum = poly_addOrSubtract(p, other, out);
    FUZZ_CHECK(sum == (p_zero ? out : p));
    keep(sum);
  }

  void multiply() {
    GenericGFPoly *p = record();
    GenericGFPoly *other = record();
    GenericGFPoly *product = poly_multiply(p, other);
    FUZZ_CHECK(product == &zero || product == &tmpPoly_multiply);
    keep(product);
  }

  void multiply_scalar() {
    GenericGFPoly *p = record();
    const int32_t factor = integer();
    GenericGFPoly *product = poly_multiply_scalar(p, factor);
    FUZZ_CHECK(product == (factor == 0 ? &zero : p));
    keep(product);
  }

  void multiply_by_monomial() {
    GenericGFPoly *p = record();
    const int32_t degree = integer();
    const int32_t coefficient = integer();
    GenericGFPoly *out = record();
    const int32_t written = poly_multiplyByMonomial(p, degree, coefficient, out);
    if (degree < 0 || coefficient == 0) FUZZ_CHECK(written == 0);
    keep(out);
  }

  // A record in normal form whose coefficients are elements of the field.
  bool normal_element_record(const GenericGFPoly *p) const {
    const int32_t n = p->coefficientCount;
    if (n < 1 || n > kCapacity) return false;
    if (n > 1 && p->coefficients[0] == 0) return false;
    for (int32_t i = 0; i < kCapacity; ++i) {
      if (i < n ? !in_field(p->coefficients[i]) : p->coefficients[i] != 0) return false;
    }
    return true;
  }

  void divide() {
    GenericGFPoly *dividend = record();
    GenericGFPoly *divisor = record();
    const GenericGFPoly dividend_before = *dividend;
    const GenericGFPoly divisor_before = *divisor;
    // The strong check needs sound operands and a clean `zero`, which the
    // division starts its quotient from.
    const bool checkable = tables_primitive() && normal_element_record(dividend) &&
                           normal_element_record(divisor) && divisor->coefficients[0] != 0 &&
                           dividend != &tmpPoly_buildMonomial &&
                           divisor != &tmpPoly_buildMonomial && dividend != &zero &&
                           divisor != &zero && is_zero_polynomial(zero);

    GenericGFPoly *result[2] = {nullptr, nullptr};
    const int32_t done = poly_divide(dividend, divisor, result);
    if (done == 0) {
      FUZZ_CHECK(result[0] == nullptr && result[1] == nullptr);
      FUZZ_CHECK(!checkable);
      return;
    }
    FUZZ_CHECK(result[1] == dividend);
    FUZZ_CHECK(result[0] == &zero || result[0] == &tmpPoly_buildMonomial);
    keep(result[0]);
    keep(result[1]);
    if (!checkable) return;

    // quotient * divisor + remainder == dividend, remainder shorter than the
    // divisor (or zero), checked with the reference field.
    const RefField &f = model.ref;
    const GenericGFPoly &q = *result[0];
    const GenericGFPoly &r = *result[1];
    FUZZ_CHECK(normal_element_record(&q) && normal_element_record(&r));
    FUZZ_CHECK(r.coefficients[0] == 0 || r.coefficientCount < divisor_before.coefficientCount);
    int32_t rebuilt[2 * kCapacity] = {};
    const int32_t total = dividend_before.coefficientCount;
    const int32_t dn = divisor_before.coefficientCount;
    for (int32_t i = 0; i < q.coefficientCount; ++i) {
      for (int32_t j = 0; j < dn; ++j) {
        const int32_t at = total - 1 - ((q.coefficientCount - 1 - i) + (dn - 1 - j));
        if (q.coefficients[i] == 0 || divisor_before.coefficients[j] == 0) continue;
        FUZZ_CHECK(at >= 0);
        rebuilt[at] ^= f.multiply(q.coefficients[i], divisor_before.coefficients[j]);
      }
    }
    for (int32_t i = 0; i < r.coefficientCount; ++i) {
      rebuilt[total - r.coefficientCount + i] ^= r.coefficients[i];
    }
    for (int32_t i = 0; i < total; ++i) FUZZ_CHECK(rebuilt[i] == dividend_before.coefficients[i]);
  }

  // The generator the roots alpha^base .. alpha^(base+degree-1) give, built
  // with the reference field; returns its coefficient count.
  int32_t ref_generator(int32_t degree, int32_t g[kCapacity]) const {
    for (int32_t i = 0; i < kCapacity; ++i) g[i] = 0;
    g[0] = 1;
    for (int32_t i = 0; i < degree; ++i) {
      const int32_t root = model.ref.power_of_alpha(field.generatorBase + i);
      for (int32_t j = i + 1; j >= 1; --j) g[j] ^= model.ref.multiply(g[j - 1], root);
    }
    return degree + 1;
  }

  bool roots_in_table(int32_t degree) const {
    const int64_t base = field.generatorBase;
    return base >= 0 && base + degree - 1 <= int64_t{field.size} - 1;
  }

  static bool is_constant_one(const GenericGFPoly &p) {
    if (p.coefficientCount != 1 || p.coefficients[0] != 1) return false;
    for (int32_t i = 1; i < kCapacity; ++i) {
      if (p.coefficients[i] != 0) return false;
    }
    return true;
  }

  static bool is_zero_polynomial(const GenericGFPoly &p) {
    GenericGFPoly clean;
    std::memset(&clean, 0, sizeof(clean));
    clean.coefficientCount = 1;
    return same_record(p, clean);
  }

  static bool same_record(const GenericGFPoly &a, const GenericGFPoly &b) {
    return std::memcmp(&a, &b, sizeof(GenericGFPoly)) == 0;
  }

  bool holds_generator(const GenericGFPoly &p, int32_t degree) const {
    int32_t g[kCapacity];
    const int32_t n = ref_generator(degree, g);
    if (p.coefficientCount != n) return false;
    for (int32_t i = 0; i < kCapacity; ++i) {
      if (p.coefficients[i] != (i < n ? g[i] : 0)) return false;
    }
    return true;
  }

  void build_generator() {
    const int32_t degree = integer();
    GenericGFPoly *g = buildGenerator(degree);
    FUZZ_CHECK(is_constant_one(tmpPoly_build));
    if (degree < 1) FUZZ_CHECK(g == &tmpPoly_build);
    FUZZ_CHECK(g == &tmpPoly_build || g == &tmpPoly_multiply || g == &zero);
    if (tables_primitive() && degree >= 1 && degree < kCapacity && roots_in_table(degree)) {
      FUZZ_CHECK(g == &tmpPoly_multiply);
      FUZZ_CHECK(holds_generator(tmpPoly_multiply, degree));
    }
    keep(g);
  }

  void run_encode() {
    const int32_t total = integer();
    const int32_t ec = integer();
    // Exactly as many symbols as the call may touch, so ASan sees overruns.
    const int32_t length = total < 0 ? 0 : (total > kCapacity ? kCapacity : total);
    std::unique_ptr<int32_t[]> symbols(new int32_t[length]);
    const bool small_symbols = in.ConsumeBool();
    for (int32_t i = 0; i < length; ++i) {
      symbols[i] = small_symbols ? in.ConsumeIntegralInRange<int32_t>(0, 15) : integer();
    }
    int32_t before[kCapacity] = {};
    for (int32_t i = 0; i < length; ++i) before[i] = symbols[i];
    const GenericGFPoly quotient_before = tmpPoly_buildMonomial;
    const GenericGFPoly untouched_before[] = {tmpPoly_multiplyByMonomial, tmpPoly_t, zero, one};

    const int32_t done = encode(symbols.get(), total, ec);
    FUZZ_CHECK(done == 0 || done == 1);
    FUZZ_CHECK(same_record(untouched_before[0], tmpPoly_multiplyByMonomial));
    FUZZ_CHECK(same_record(untouched_before[1], tmpPoly_t));
    FUZZ_CHECK(same_record(untouched_before[2], zero));
    FUZZ_CHECK(same_record(untouched_before[3], one));

    const int64_t data_count = int64_t{total} - ec;
    if (done == 0) {
      for (int32_t i = 0; i < length; ++i) FUZZ_CHECK(symbols[i] == before[i]);
    } else {
      FUZZ_CHECK(ec >= 1 && data_count >= 1 && total <= kCapacity);
      for (int64_t i = 0; i < data_count; ++i) FUZZ_CHECK(symbols[i] == before[i]);
    }
    if (refused_field()) FUZZ_CHECK(done == 0);
    if (!primitive_field()) return;

    bool in_limits = ec >= 1 && data_count >= 1 && total <= kCapacity && roots_in_table(ec);
    for (int64_t i = 0; in_limits && i < data_count; ++i) in_limits = in_field(before[i]);
    if (in_limits) FUZZ_CHECK(done == 1);
    if (done == 0) return;

    check_codeword(symbols.get(), total, ec, quotient_before);
  }

  // A systematic codeword over the primitive field of the model, as encode
  // leaves it: zero at every root of the generator, the generator and its
  // starting constant in the scratch records, and the quotient of the data
  // times x^ec in tmpPoly_buildMonomial (unchanged for all-zero data).
  void check_codeword(const int32_t *symbols, int32_t total, int32_t ec,
                      const GenericGFPoly &quotient_before) {
    const RefField &f = model.ref;
    const int32_t data_count = total - ec;
    for (int32_t i = 0; i < ec; ++i) {
      const int32_t root = f.power_of_alpha(field.generatorBase + i);
      FUZZ_CHECK(f.evaluate(symbols, total, root) == 0);
    }
    FUZZ_CHECK(is_constant_one(tmpPoly_build));
    FUZZ_CHECK(holds_generator(tmpPoly_multiply, ec));

    // The quotient: info * x^ec == quotient * generator + checks.
    bool all_zero = true;
    for (int32_t i = 0; i < data_count; ++i) all_zero = all_zero && symbols[i] == 0;
    if (all_zero) {
      FUZZ_CHECK(same_record(quotient_before, tmpPoly_buildMonomial));
      return;
    }
    const GenericGFPoly &q = tmpPoly_buildMonomial;
    FUZZ_CHECK(normal_element_record(&q) && q.coefficients[0] != 0);
    int32_t g[kCapacity];
    const int32_t gn = ref_generator(ec, g);
    int32_t rebuilt[2 * kCapacity] = {};
    const int32_t qn = q.coefficientCount;
    // The product q * g, aligned so that its constant term is position total-1.
    for (int32_t i = 0; i < qn; ++i) {
      for (int32_t j = 0; j < gn; ++j) {
        const int32_t at = total - 1 - ((qn - 1 - i) + (gn - 1 - j));
        FUZZ_CHECK(at >= 0);
        rebuilt[at] ^= f.multiply(q.coefficients[i], g[j]);
      }
    }
    for (int32_t i = 0; i < total; ++i) {
      const int32_t expected = i < data_count ? symbols[i] : 0;
      const int32_t check = i < data_count ? 0 : symbols[i];
      FUZZ_CHECK((rebuilt[i] ^ check) == expected);
    }
  }

  void run_encode_msg(bool packet) {
    std::unique_ptr<uint8_t[]> message(new uint8_t[2]);  // exactly two bytes
    message[0] = in.ConsumeIntegral<uint8_t>();
    message[1] = in.ConsumeIntegral<uint8_t>();
    const int32_t total = packet ? 6 : integer();
    const int32_t ec = packet ? 2 : integer();
    const GenericGFPoly quotient_before = tmpPoly_buildMonomial;
    const GenericGFPoly untouched_before[] = {tmpPoly_multiplyByMonomial, tmpPoly_t, zero, one};
    const int32_t check =
        packet ? encode_packet(message.get()) : encode_msg(message.get(), total, ec);
    FUZZ_CHECK(same_record(untouched_before[0], tmpPoly_multiplyByMonomial));
    FUZZ_CHECK(same_record(untouched_before[1], tmpPoly_t));
    FUZZ_CHECK(same_record(untouched_before[2], zero));
    FUZZ_CHECK(same_record(untouched_before[3], one));
    if (refused_field()) FUZZ_CHECK(check == 0);
    if (!primitive_field() || field.size != 16) return;
    FUZZ_CHECK(check >= 0 && check <= 255);
    if (!(total == 6 && ec == 2 && roots_in_table(2))) return;
    // The packet as a codeword: four nibbles and the two check symbols, with
    // the scratch records that encode leaves.
    const int32_t codeword[6] = {message[0] >> 4, message[0] & 15, message[1] >> 4,
                                 message[1] & 15, check >> 4,      check & 15};
    check_codeword(codeword, 6, 2, quotient_before);
  }

  void step() {
    switch (in.ConsumeIntegralInRange<int>(0, 18)) {
      case 0:
      case 1:
        setup();
        break;
      case 2:
        scribble_record();
        break;
      case 3:
        scribble_field();
        break;
      case 4:
        element_ops();
        break;
      case 5:
        build_monomial();
        break;
      case 6:
        construct();
        break;
      case 7:
        queries();
        break;
      case 8:
        add();
        break;
      case 9:
        multiply();
        break;
      case 10:
        multiply_scalar();
        break;
      case 11:
        multiply_by_monomial();
        break;
      case 12:
      case 13:
        divide();
        break;
      case 14:
        build_generator();
        break;
      case 15:
        run_encode();
        break;
      case 16:
        run_encode_msg(false);
        break;
      case 17:
        run_encode_msg(true);
        break;
      default:
        save_or_restore_field();
        break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Every input starts from the state at load: all records zero-filled.
  tvk::testing::reset_to_load_state();
  FuzzedDataProvider input(data, size);
  Program program(input);
  // Bounded work per input: the provider runs dry after at most `size` bytes,
  // and the step count caps what an exhausted provider (all zeros) repeats.
  for (int steps = 0; steps < 512 && input.remaining_bytes() > 0; ++steps) program.step();
  return 0;
}
