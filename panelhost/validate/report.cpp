// validate's report of one module: each check with pass, FAIL or skip and its detail.
#include "validate/validate.h"

#include <algorithm>
#include <cstdio>

namespace panelhost {

bool module_report::passed() const {
  return std::none_of(checks.begin(), checks.end(),
                      [](const check_result& c) { return c.status == check_result::fail; });
}

std::string report_text(const module_report& report, bool only_failed) {
  std::string out = report.module + "\n";
  int counts[3] = {};
  for (const check_result& c : report.checks) {
    ++counts[c.status];
    if (only_failed && c.status != check_result::fail) continue;
    const char* status = c.status == check_result::pass   ? "pass"
                         : c.status == check_result::fail ? "FAIL"
                                                          : "skip";
    char head[64];
    std::snprintf(head, sizeof head, "  %s  %-12s ", status, c.name.c_str());
    out += head + c.detail + "\n";
  }
  out += "  " + std::to_string(counts[check_result::pass]) + " passed, " +
         std::to_string(counts[check_result::fail]) + " failed, " +
         std::to_string(counts[check_result::skip]) + " skipped\n";
  return out;
}

}  // namespace panelhost
