// The store's tests run with the domain modules the daemon registers, so
// the journal checks each domain's rows as it does in the daemon.
#include "kova/core/domain_registry.h"
#include "kova/memory_module/module.h"
#include "kova/projects_module/module.h"
#include "kova/tasks_module/module.h"
#include "kova/work_module/module.h"

namespace kova::store::testing {
namespace {

[[maybe_unused]] const bool kTasksRegistered = core::register_domain(tasks_module::module());
[[maybe_unused]] const bool kMemoryRegistered = core::register_domain(memory_module::module());
[[maybe_unused]] const bool kWorkRegistered = core::register_domain(work_module::module());
[[maybe_unused]] const bool kProjectsRegistered =
    core::register_domain(kova::projects_module::module());
[[maybe_unused]] const bool kDraftsRegistered =
    core::register_domain(kova::projects_module::drafts_module());

}  // namespace
}  // namespace kova::store::testing
