// The contracts' envelope samples as values: one intent, plan and effect of
// every capability, read from the sample corpus of the contracts' tests.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/envelope_variants.h"
#include "kova/contracts/json/envelope.h"
#include "kova/json/api.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace kova::core::testing {

// The JSON texts of the corpus lines "<role> <json>" of one role.
inline std::vector<std::string> sample_texts(std::string_view role) {
  const std::string corpus =
      testkit::read_file(std::string(KOVA_CONTRACTS_TEST_DATA) + "/envelope_samples.txt");
  const std::string prefix = std::string(role) + " ";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < corpus.size()) {
    std::size_t end = corpus.find('\n', start);
    if (end == std::string::npos) end = corpus.size();
    const std::string_view line(corpus.data() + start, end - start);
    if (line.starts_with(prefix)) out.emplace_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return out;
}

template <class Envelope>
std::vector<Envelope> samples(std::string_view role) {
  std::vector<Envelope> out;
  for (const std::string& text : sample_texts(role)) {
    auto read = json::from_text<Envelope>(text);
    EXPECT_TRUE(read.has_value()) << text;
    if (read) out.push_back(std::move(*read));
  }
  return out;
}

// One sample plan per capability.
inline std::map<contracts::Capability, contracts::Plan> sample_plans() {
  std::map<contracts::Capability, contracts::Plan> out;
  for (contracts::Plan& plan : samples<contracts::Plan>("plan")) {
    out.emplace(plan.capability(), std::move(plan));
  }
  return out;
}

// Calls `f` with the plan record the envelope holds (CreateTaskPlan, ...).
template <class F>
void with_plan_record(contracts::Plan& plan, F&& f) {
  std::visit([&](auto& domain) { std::visit(f, domain.v); }, plan.value());
}

// The plan with its recorded capability, risk class and requirement
// replaced.
inline contracts::Plan recorded(contracts::Plan plan, contracts::Capability capability,
                                contracts::RiskClass risk,
                                contracts::ConfirmationRequirement confirmation) {
  with_plan_record(plan, [&](auto& record) {
    record.capability = capability;
    record.risk = risk;
    record.confirmation = confirmation;
  });
  return plan;
}

}  // namespace kova::core::testing
