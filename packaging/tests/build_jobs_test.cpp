// The compile jobs of scripts/run, scripts/test and scripts/package, as each
// says with --jobs: one per core, fewer where the memory available holds
// fewer at 4 GB a job, KOVA_BUILD_JOBS outright. The machine's memory is
// given by KOVA_MEM_AVAILABLE_KB, its cores by OMP_NUM_THREADS (which nproc
// honours).
#include <string>
#include <vector>

#include "children.h"
#include "kova_test_paths.h"

namespace kova::packaging {
namespace build_jobs_test {

struct Case {
  const char* name;
  const char* memory_kb;  // empty: the machine's own reading
  const char* given;      // KOVA_BUILD_JOBS, or empty
  int status;
  const char* said;  // after "<script>: "
};

const Case kCases[] = {
    {"memory for two of eight cores", "9437184", "", 0,
     "building with 2 jobs (8 cores, but 9.0 GB of memory available, at 4 GB a job; "
     "KOVA_BUILD_JOBS sets another number)\n"},
    {"memory for less than one job", "2097152", "", 0,
     "building with 1 job (8 cores, but 2.0 GB of memory available, at 4 GB a job; "
     "KOVA_BUILD_JOBS sets another number)\n"},
    {"memory for more than the cores", "104857600", "", 0,
     "building with 8 jobs (one per core; 100.0 GB of memory available)\n"},
    {"KOVA_BUILD_JOBS over a small memory", "2097152", "5", 0,
     "building with 5 jobs (KOVA_BUILD_JOBS)\n"},
    {"KOVA_BUILD_JOBS of no number", "9437184", "many", 2,
     "KOVA_BUILD_JOBS must be a whole number above 0, not \"many\"\n"},
    {"KOVA_BUILD_JOBS of none", "9437184", "0", 2,
     "KOVA_BUILD_JOBS must be a whole number above 0, not \"0\"\n"},
};

TEST(BuildJobs, EachBuildScriptTakesItsJobsByTheCoresAndTheMemoryAndSaysWhy) {
  for (const char* script : {"run", "test", "package"}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(script) + ": " + c.name);
      std::vector<std::string> env{"OMP_NUM_THREADS=8", "OMP_THREAD_LIMIT",
                                   std::string("KOVA_MEM_AVAILABLE_KB=") + c.memory_kb};
      env.push_back(*c.given != '\0' ? std::string("KOVA_BUILD_JOBS=") + c.given
                                     : std::string("KOVA_BUILD_JOBS"));
      const auto ran =
          testing::run({std::string(KOVA_SOURCE_TREE) + "/scripts/" + script, "--jobs"}, env);
      EXPECT_EQ(ran.status, c.status) << ran.out;
      EXPECT_EQ(ran.out, std::string(script) + ": " + c.said);
    }
  }
}

// Without a figure given, the machine's own: a number of jobs from 1 to the
// cores.
TEST(BuildJobs, TheMachinesOwnMemoryGivesAtLeastOneJobAndNoMoreThanTheCores) {
  const auto ran = testing::run(
      {std::string(KOVA_SOURCE_TREE) + "/scripts/run", "--jobs"},
      {"OMP_NUM_THREADS=8", "OMP_THREAD_LIMIT", "KOVA_MEM_AVAILABLE_KB", "KOVA_BUILD_JOBS"});
  ASSERT_EQ(ran.status, 0) << ran.out;
  const std::string prefix = "run: building with ";
  ASSERT_TRUE(ran.out.starts_with(prefix)) << ran.out;
  const int jobs = std::stoi(ran.out.substr(prefix.size()));
  EXPECT_GE(jobs, 1) << ran.out;
  EXPECT_LE(jobs, 8) << ran.out;
}

}  // namespace build_jobs_test
}  // namespace kova::packaging
