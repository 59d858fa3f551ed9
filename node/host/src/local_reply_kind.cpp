// The copies, moves, destructor and equality of the local jobs' replies, compiled here once
// instead of in every file that handles one (each variant in a source of
// its own: together they took about 90 s to compile).
#include "kova/node_host/local_jobs.h"

namespace kova::node_host {

KOVA_COMPILED_VARIANT_MEMBERS(LocalReplyKind)

}  // namespace kova::node_host
