// SQLite's count of the memory it holds, left out for a whole process.
//
//   int main() {
//     (void)kova::sql::keep_no_memory_count();  // before any connection
//     ...
//   }
#pragma once

namespace kova::sql {

// Asked before the process's first connection: SQLite keeps no count of the
// memory it holds. The count takes one lock of the whole process at every
// allocation and release, which connections used at once on several threads
// contend for (the store's start-up check reads on two). False, with the
// count kept, once SQLite is in use.
[[nodiscard]] bool keep_no_memory_count() noexcept;

}  // namespace kova::sql
