// The copies, moves, destructor and equality of the code requests and
// answers, compiled here once from their own header: no other job family is
// needed for them.
#include "kova/node_host/code_jobs.h"

namespace kova::node_host {

KOVA_COMPILED_VARIANT_MEMBERS_IN(scene_jobs::Code, Request)
KOVA_COMPILED_VARIANT_MEMBERS_IN(job_results::Code, Answer)

}  // namespace kova::node_host
