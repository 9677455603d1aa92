// GF(2^m) computed from the polynomial itself, without tables: the one
// independent reference for the library's table-driven field, used by the
// tests, the encoder fuzzer and the benchmark's checks. Header-only, no gtest.
#ifndef TVK_TESTS_SUPPORT_REFERENCE_FIELD_H
#define TVK_TESTS_SUPPORT_REFERENCE_FIELD_H

#include <cstdint>
#include <vector>

namespace tvk::testing {

// The field a set-up with (primitive, size) really uses: elements 0 .. size-1
// as polynomials over GF(2), reduced by x^m plus the bits of `primitive` below
// `size` (as gf_genericGF reads it), so primitive 19 and 3 give the same GF(16).
struct ReferenceField {
  std::int32_t primitive;  // as handed to gf_genericGF
  std::int32_t size;       // 2^m, m = 1 .. 4

  std::int32_t modulus() const { return size | (primitive & (size - 1)); }

  std::int32_t multiply(std::int32_t a, std::int32_t b) const {
    std::int32_t product = 0;
    for (; b != 0; b >>= 1) {
      if ((b & 1) != 0) product ^= a;
      a <<= 1;
      if ((a & size) != 0) a ^= modulus();
    }
    return product;
  }

  // The element x, the field's alpha (for size 2, x reduced: 1).
  std::int32_t alpha() const { return size == 2 ? (2 ^ modulus()) : 2; }

  std::int32_t power_of_alpha(std::int64_t k) const {
    std::int32_t value = 1;
    for (std::int64_t i = 0; i < k; ++i) value = multiply(value, alpha());
    return value;
  }

  // Primitive: alpha has multiplicative order size - 1.
  bool is_primitive() const {
    std::int32_t r = 1;
    for (std::int32_t k = 1; k < size - 1; ++k) {
      r = multiply(r, alpha());
      if (r == 1 || r == 0) return false;
    }
    return multiply(r, alpha()) == 1;
  }

  // The polynomial values[0 .. n-1] (highest degree first) at x, by Horner's rule.
  std::int32_t evaluate(const std::int32_t *values, std::int32_t n, std::int32_t x) const {
    std::int32_t value = 0;
    for (std::int32_t i = 0; i < n; ++i) value = multiply(value, x) ^ values[i];
    return value;
  }
  std::int32_t evaluate(const std::vector<std::int32_t> &coefficients, std::int32_t x) const {
    return evaluate(coefficients.data(), static_cast<std::int32_t>(coefficients.size()), x);
  }
};

}  // namespace tvk::testing

#endif  // TVK_TESTS_SUPPORT_REFERENCE_FIELD_H
