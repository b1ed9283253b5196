// A painter's sequence of work at random: each seed makes a document and plays whole gestures
// and commands on it (RandomPainter.h), checking after every step that no work was lost and
// at the end that the history and the file give back the same layers. A failing seed prints
// its steps; TAVRIK_RANDOM_SEED=n replays that seed alone, TAVRIK_RANDOM_STEPS=n sets the
// length. The fixed sequences below are faults such runs found, reduced.
#include <cstdlib>
#include <string>

#include "RandomPainter.h"

namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

TEST_F(RandomPainter, SeedsPlayWithoutLosingWork) {
  const int count = EnvInt("TAVRIK_RANDOM_STEPS", 120);
  std::vector<uint64_t> seeds = {1, 2, 3, 4};
  if (const char* one = std::getenv("TAVRIK_RANDOM_SEED"); one && *one) seeds = {std::strtoull(one, nullptr, 10)};
  for (uint64_t s : seeds) {
    if (!Play(s, count)) {
      ADD_FAILURE() << Transcript();
      return;
    }
    std::cout << "[ seed " << s << " ] " << steps.size() - 2 << " steps clean\n";
  }
}

}  // namespace
