// GMime, started once for the process before any of its calls.
#pragma once

namespace kova::integrations::mail {

void init_gmime();

}  // namespace kova::integrations::mail
