#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A property a fuzz target checks: a failure aborts, so both the fuzzer and
// the corpus run in ctest see it.
#define FUZZ_CHECK(condition)                                                         \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                             \
        }                                                                             \
    } while (false)

namespace levrix::fuzz {

// What the latest input did, for a target that keeps its world from one
// input to the next: the corpus runner runs every input a second time after
// all the others and fails when an input's outcome changed, i.e. when the
// world kept something of the inputs before (a crash found that way could not
// be reproduced from its input alone). Targets without such a world leave it
// alone.
inline std::uint64_t outcome = 0;

inline void clearOutcome() {
    outcome = 14695981039346656037ULL;
}

inline void addToOutcome(std::uint64_t value) {
    outcome = (outcome ^ value) * 1099511628211ULL;
}

}  // namespace levrix::fuzz
