/*
 * Picks the run's base seed from the environment once, caches it, and mixes it with a stream
 * number for callers that need several generators.
 */
#include "support/seed.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tvk::testing {
namespace {

constexpr std::uint64_t kDefaultSeed = 20261222;

std::uint64_t ChooseSeed() {
  const char *text = std::getenv("TVK_TEST_SEED");
  std::uint64_t seed = kDefaultSeed;
  if (text != nullptr && std::strcmp(text, "random") == 0) {
    std::random_device device;
    seed = (static_cast<std::uint64_t>(device()) << 32) | device();
  } else if (text != nullptr && *text != '\0') {
    char *end = nullptr;
    seed = std::strtoull(text, &end, 10);
    // Trailing characters end the run: "12x" parses as 12 but leaves end at the 'x', so it aborts.
    if (*end != '\0') {
      std::fprintf(stderr, "TVK_TEST_SEED=\"%s\" is neither a number nor \"random\"\n", text);
      std::abort();
    }
  }
  std::printf("[ seed     ] TVK_TEST_SEED=%llu (set it to replay this run)\n",
              static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  return seed;
}

}  // namespace

std::uint64_t TestSeed() {
  // Initialised on the first call only, even with concurrent callers, so the environment is read
  // and the seed printed once.
  static const std::uint64_t seed = ChooseSeed();
  return seed;
}

std::uint64_t TestSeed(std::uint64_t stream) {
  // splitmix64 of the pair: distinct streams give unrelated seeds.
  std::uint64_t z = TestSeed() + 0x9E3779B97F4A7C15ull * (stream + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace tvk::testing
