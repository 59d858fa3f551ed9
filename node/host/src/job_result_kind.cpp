// The copies, moves, destructor and equality of the jobs' results, compiled here once
// instead of in every file that handles one (each variant in a source of
// its own: together they took about 90 s to compile).
#include "kova/node_host/scene_jobs.h"

namespace kova::node_host {

KOVA_COMPILED_VARIANT_MEMBERS(JobResultKind)

}  // namespace kova::node_host
