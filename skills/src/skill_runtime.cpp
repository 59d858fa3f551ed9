// The skill runtime: its engine, host functions, collector and meter.
#include "kova/skills/skill_runtime.h"

#include <mutex>
#include <set>
#include <utility>

#include "kova/skills/script.h"

namespace kova::skills {

namespace {

// The output of the script that is running.
struct SkillCollector {
  std::vector<SkillProposal> proposals;
  std::vector<std::string> spoken;
  std::set<SkillProposal> seen;
  std::uint64_t dropped_proposals = 0;
  std::uint64_t dropped_spoken = 0;
};

struct OperationMeter {
  std::uint64_t operations = 0;
  std::uint64_t limit = 0;  // 0: none

  // The engine's progress callable, called at every operation.
  bool operator()(const std::uint64_t& n) noexcept {
    operations = n;
    return limit == 0 || n < limit;
  }
};

script::Value string_list(std::vector<std::string> texts) {
  script::Elements elements;
  elements.reserve(texts.size());
  for (std::string& text : texts) elements.emplace_back(std::move(text));
  return script::Value(std::move(elements));
}

}  // namespace

struct SkillRuntime::State {
  script::Engine engine{script::kSkillLimits};
  std::mutex collector_mutex;
  SkillCollector collector;  // guarded by collector_mutex
  OperationMeter meter;

  // REQUIRES: collector_mutex is held; the host accepted the proposal.
  bool collect(SkillProposal proposal) {
    const bool repeated = collector.seen.contains(proposal);
    if (collector.proposals.size() >= kMaxScriptProposals && !repeated) {
      ++collector.dropped_proposals;
      return false;
    }
    if (!repeated) {
      collector.seen.insert(proposal);
      collector.proposals.push_back(std::move(proposal));
    }
    return true;
  }
};

namespace {

using script::Type;
using Args = std::span<script::Value* const>;
using Out = std::expected<script::Value, script::Error>;

// A proposing function: the host vets, then the collector takes it.
template <class Make, class Vet>
script::NativeFunction proposing(SkillRuntime::State* state, Vet vet, Make make) {
  return [state, vet, make](Args args) -> Out {
    const std::string& text = args[0]->as_string();
    std::lock_guard lock(state->collector_mutex);
    if (!vet(text)) {
      ++state->collector.dropped_proposals;
      return script::Value(false);
    }
    return script::Value(state->collect(make(text)));
  };
}

void register_host_functions(SkillRuntime::State* state,
                             const std::shared_ptr<const SkillHost>& host) {
  script::Engine& engine = state->engine;
  engine.register_function("memory_episodes", {}, script::Effect::Reads,
                           [host](Args) -> Out { return string_list(host->memory_episodes()); });
  engine.register_function("task_titles", {}, script::Effect::Reads,
                           [host](Args) -> Out { return string_list(host->task_titles()); });
  engine.register_function(
      "stems", {Type::String}, script::Effect::Reads,
      [host](Args args) -> Out { return string_list(host->stems(args[0]->as_string())); });
  engine.register_function("say", {Type::String}, script::Effect::Reads,
                           [state, host](Args args) -> Out {
                             const std::string& text = args[0]->as_string();
                             std::lock_guard lock(state->collector_mutex);
                             SkillCollector& collector = state->collector;
                             if (host->accepts_speech(text) &&
                                 collector.spoken.size() < SkillRuntime::kMaxScriptSpoken) {
                               collector.spoken.push_back(text);
                               return script::Value(true);
                             }
                             ++collector.dropped_spoken;
                             return script::Value(false);
                           });
  engine.register_function("find_application", {Type::String}, script::Effect::Reads,
                           [host](Args args) -> Out {
                             return script::Value(host->find_application(args[0]->as_string()));
                           });
  engine.register_function(
      "propose_task", {Type::String}, script::Effect::Reads,
      proposing(
          state, [host](const std::string& t) { return host->accepts_task_title(t); },
          [](const std::string& t) { return SkillProposal(proposal::Task{t}); }));
  engine.register_function(
      "propose_episode", {Type::String}, script::Effect::Reads,
      proposing(
          state, [host](const std::string& t) { return host->accepts_episode(t); },
          [](const std::string& t) { return SkillProposal(proposal::Episode{t}); }));
  engine.register_function(
      "propose_search", {Type::String}, script::Effect::Reads,
      proposing(
          state, [host](const std::string& t) { return host->accepts_search_query(t); },
          [](const std::string& t) { return SkillProposal(proposal::Search{t}); }));
  engine.register_function(
      "find_volume", {Type::String}, script::Effect::Reads,
      [host](Args args) -> Out { return script::Value(host->find_volume(args[0]->as_string())); });
  engine.register_function(
      "propose_set_volume", {Type::Int}, script::Effect::Reads, [state, host](Args args) -> Out {
        const std::int64_t level = args[0]->as_int();
        std::lock_guard lock(state->collector_mutex);
        if (level < 0 || level > 255 || !host->accepts_volume(static_cast<std::uint8_t>(level))) {
          ++state->collector.dropped_proposals;
          return script::Value(false);
        }
        return script::Value(state->collect(proposal::SetVolume{static_cast<std::uint8_t>(level)}));
      });
  engine.register_function(
      "propose_open_app", {Type::String}, script::Effect::Reads,
      proposing(
          state, [host](const std::string& t) { return host->accepts_application(t); },
          [](const std::string& t) { return SkillProposal(proposal::OpenApp{t}); }));
}

}  // namespace

SkillRuntime::SkillRuntime(std::shared_ptr<const SkillHost> host)
    : state_(std::make_unique<State>()) {
  State* state = state_.get();
  // The meter lives in the state as long as the engine does.
  state->engine.on_progress(script::ProgressView(state->meter));
  register_host_functions(state, host);
}

SkillRuntime::~SkillRuntime() = default;

SkillEventOutcome SkillRuntime::run_event(const SkillPack& pack, SkillTrigger trigger,
                                          std::string_view subject,
                                          const SkillEventLimits& limits) {
  State& st = *state_;
  std::vector<const SkillScript*> selected;
  for (const SkillScript& script : pack.scripts()) {
    if (script.trigger == trigger) selected.push_back(&script);
  }
  SkillEventOutcome outcome;
  std::set<SkillProposal> taken;
  std::uint64_t used = 0;
  const script::Constant scope[] = {{"subject", script::Value(std::string(subject))}};
  for (std::size_t attempted = 0; attempted < selected.size(); ++attempted) {
    if (outcome.scripts_run == limits.max_scripts || used >= limits.max_operations) {
      outcome.scripts_skipped = selected.size() - attempted;
      break;
    }
    const SkillScript& script = *selected[attempted];
    st.meter.limit = limits.max_operations - used;
    {
      std::lock_guard lock(st.collector_mutex);
      st.collector = SkillCollector();
    }
    st.meter.operations = 0;

    std::optional<SkillFailureKind> failure;
    auto program = st.engine.compile(script.source);
    if (!program) {
      failure = SkillFailureKind::Parse;
    } else if (auto result = st.engine.run(*program, scope); !result) {
      failure = result.error().kind == script::ErrorKind::Parse ? SkillFailureKind::Parse
                                                                : SkillFailureKind::Execution;
    }

    SkillCollector collected;
    {
      std::lock_guard lock(st.collector_mutex);
      collected = std::exchange(st.collector, SkillCollector());
    }
    ++outcome.scripts_run;
    used += st.meter.operations;

    if (failure) {
      outcome.failures.push_back(SkillFailure{script.id, *failure});
      continue;
    }
    outcome.dropped_proposals += collected.dropped_proposals;
    outcome.dropped_spoken += collected.dropped_spoken;
    for (SkillProposal& proposal : collected.proposals) {
      if (!taken.insert(proposal).second) continue;
      if (outcome.proposals.size() < limits.max_proposals) {
        outcome.proposals.push_back(SkillProposalRecord{script.id, std::move(proposal)});
      } else {
        ++outcome.dropped_proposals;
      }
    }
    for (std::string& line : collected.spoken) {
      if (outcome.spoken.size() < limits.max_spoken) {
        outcome.spoken.push_back(std::move(line));
      } else {
        ++outcome.dropped_spoken;
      }
    }
  }
  return outcome;
}

}  // namespace kova::skills
