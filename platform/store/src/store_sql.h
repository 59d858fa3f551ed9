// The SQL texts of the migrations whose tables the store itself owns (the
// operation journal, knowledge notes and episodes, automation drafts, the
// context family, causal sync and the shared index), and the journal's shape
// rules shared by the migrations' triggers and the start-up checks.
//
// Every migration text is frozen once released: stores record its checksum
// and their schema is compared with what it makes.
#pragma once

#include <string>
#include <string_view>

namespace kova::store::schema_sql {

std::string_view wave_one_baseline();               // 1
std::string_view state_shape_and_projection_fks();  // 2
std::string_view durable_confirmation();            // 3
std::string_view knowledge_memory_local_records();  // 5
std::string_view automation_agent_drafts();         // 8
std::string_view context_grants();                  // 10
std::string_view run_context_usage();               // 12
std::string_view run_context_usage_bounds();        // 13
std::string_view web_search_claims();               // 15
std::string_view operation_origin();                // 20
std::string_view context_reading_method();          // 21
std::string_view social_observations();             // 22
std::string_view causal_sync_outbox();              // 28
std::string_view journal_unfinished_index();        // 32

// The condition that a journal row in its current form (from migration 3 on)
// must meet, over the columns of `row` ("NEW." in a trigger, "" in a query).
std::string journal_shape(std::string_view row);
// The same for the journal of migrations 1 and 2 (no confirmation).
std::string legacy_journal_shape(std::string_view row);

}  // namespace kova::store::schema_sql
