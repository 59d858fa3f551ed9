// Every domain's types, for the code that visits an envelope's variant
// whatever its domain (`std::visit(f, plan.value())`). Parsing this header
// costs as much as all fifteen domain headers: code that works with one
// domain includes that domain's header and uses `as<T>()` instead.
#pragma once

#include "kova/contracts/automation_agents.h"        // IWYU pragma: export
#include "kova/contracts/calendar.h"                 // IWYU pragma: export
#include "kova/contracts/code.h"                     // IWYU pragma: export
#include "kova/contracts/communications_meetings.h"  // IWYU pragma: export
#include "kova/contracts/content.h"                  // IWYU pragma: export
#include "kova/contracts/day.h"                      // IWYU pragma: export
#include "kova/contracts/envelope.h"                 // IWYU pragma: export
#include "kova/contracts/knowledge_memory.h"         // IWYU pragma: export
#include "kova/contracts/machine.h"                  // IWYU pragma: export
#include "kova/contracts/phone.h"                    // IWYU pragma: export
#include "kova/contracts/projects.h"                 // IWYU pragma: export
#include "kova/contracts/social.h"                   // IWYU pragma: export
#include "kova/contracts/web.h"                      // IWYU pragma: export
#include "kova/contracts/work.h"                     // IWYU pragma: export
