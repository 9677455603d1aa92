#include "test_support.h"

#include <cstring>

#include "support/encoder_records.h"

namespace tvk_test {

void reset_to_load_state() { reset_encoder_records(); }

std::vector<int32_t> coefficients(const GenericGFPoly &p) {
  return std::vector<int32_t>(p.coefficients, p.coefficients + p.coefficientCount);
}

bool same_record(const GenericGFPoly &a, const GenericGFPoly &b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

GenericGFPoly poly(const std::vector<int32_t> &values) {
  GenericGFPoly p;
  poly_genericGFPoly(values.data(), static_cast<int32_t>(values.size()), &p);
  return p;
}

GenericGFPoly raw_poly(const std::vector<int32_t> &values, int32_t count) {
  GenericGFPoly p{};
  for (size_t i = 0; i < values.size() && i < 16; ++i) p.coefficients[i] = values[i];
  p.coefficientCount = count;
  return p;
}

int32_t ReferenceField::multiply(int32_t a, int32_t b) const {
  int32_t product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a <<= 1;
    if (a & size) a ^= primitive;
  }
  return product & (size - 1);
}

int32_t ReferenceField::power_of_alpha(int64_t k) const {
  int32_t value = 1;
  for (int64_t i = 0; i < k; ++i) value = multiply(value, 2);
  return value;
}

int32_t ReferenceField::evaluate(const std::vector<int32_t> &c, int32_t x) const {
  int32_t value = 0;
  for (int32_t coefficient : c) value = multiply(value, x) ^ coefficient;
  return value;
}

}  // namespace tvk_test
