// Every allocation of a block, at sizing, at start-up or during the run, may
// fail: the run then stops with the memory failure message (or, for the
// factorisation's own storage, the matrix message, which names memory too).
// It never crashes and never ends in success with other rows: an allocation
// whose failure changes nothing leaves the run as it was.  Each
// allocation of a short H-bridge run is failed in turn in a run-block process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

#ifdef FAIL_ALLOCATION_LIBRARY
const char* const preload = FAIL_ALLOCATION_LIBRARY;
#else
const char* const preload = nullptr;
#endif

// run-block on a short H-bridge run with a constant input, with the failing
// allocator preloaded and told what to do by the given variable.  The
// preload list is split at blanks, so the library is named bare and found
// through the library path: the build folder may hold blanks.
RunnerOutcome run_h_bridge(const std::string& variable, const std::string& value)
{
    const std::filesystem::path library = preload;
    return run_runner(words("s_h_bridge --params 0.01,0.01,100,1e9 --input 1,0,0,1,20,0 --step 1e-5 --stop 1e-4"),
                      ProgramOptions{.environment = {{variable, value},
                                                     {"LD_PRELOAD", library.filename().string()},
                                                     {"LD_LIBRARY_PATH", library.parent_path().string()}}});
}

}  // namespace

TEST(Engine, EveryFailedAllocationStopsTheRun)
{
    if (!preload) GTEST_SKIP() << "the sanitizers' runtime cannot be preceded by a preloaded library";
    std::string count_file = temp_path("count");
    RunnerOutcome clean = run_h_bridge("FAIL_ALLOCATION_COUNT", count_file);
    ASSERT_EQ(clean.status, 0) << clean.err;
    long allocations = std::atol(slurp(count_file).c_str());
    std::filesystem::remove(count_file);
    ASSERT_GT(allocations, 20);  // sizing, start-up, and every pass's solve

    for (long k = 1; k <= allocations; ++k) {
        RunnerOutcome o = run_h_bridge("FAIL_ALLOCATION_AT", std::to_string(k));
        if (o.status == 0) {
            // CSparse shrinking storage it no longer needs keeps the old block
            // when that fails: nothing changes.
            EXPECT_EQ(o.out, clean.out) << "allocation " << k;
            EXPECT_EQ(o.err, clean.err) << "allocation " << k;
            continue;
        }
        ASSERT_EQ(o.status, 1) << "allocation " << k << " of " << allocations << ": " << o.err;
        bool memory = o.err.find(" ......MEMORY ALLOCATION FAILURE .....\n") != std::string::npos;
        bool factors = o.err.find("cannot be factored") != std::string::npos;
        EXPECT_TRUE(memory || factors) << "allocation " << k << ": " << o.err;
        // What was written before the failure are rows of the clean run.
        EXPECT_EQ(clean.out.compare(0, o.out.size(), o.out), 0) << "allocation " << k;
    }
}
