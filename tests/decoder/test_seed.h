// Seed for the randomised decoder tests: fixed, so that every run checks the
// same cases, unless TVK_TEST_SEED names another. Tests print it on failure.
#ifndef TVK_TESTS_DECODER_TEST_SEED_H
#define TVK_TESTS_DECODER_TEST_SEED_H

#include <cstdint>
#include <cstdlib>
#include <string>

inline uint32_t testSeed() {
  const char *text = std::getenv("TVK_TEST_SEED");
  if (text != nullptr && *text != '\0') return static_cast<uint32_t>(std::stoul(text));
  return 20261222u;
}

#endif  // TVK_TESTS_DECODER_TEST_SEED_H
