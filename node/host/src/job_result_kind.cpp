// The copies, moves, destructor and equality of the jobs' results, compiled here once
// instead of in every file that handles one (each variant in a source of
// its own: together they took about 90 s to compile). The code answers'
// are in code_jobs.cpp, and the discovery results carry their own,
// compiled with the code that serves them.
#include "kova/node_host/scene_jobs.h"

namespace kova::node_host {

KOVA_COMPILED_VARIANT_MEMBERS(JobResultKind)

}  // namespace kova::node_host
