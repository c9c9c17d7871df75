// validate's report of one module: each check with pass, FAIL or skip and its detail.
#include "validate/validate.h"

#include <algorithm>
#include <cstdio>

#include "util/text.h"

namespace panelhost {

bool module_report::passed() const {
  return std::none_of(checks.begin(), checks.end(),
                      [](const check_result& c) { return c.status == check_result::fail; });
}

std::string report_text(const module_report& report, bool only_failed) {
  // The gauge is named where the file's name does not say it.
  bool named = report.table.size() > 1 || (!report.gauge.empty() && lower(report.gauge) != lower(file_stem(report.module)));
  std::string out = report.module + (named ? " (gauge " + report.gauge + ")" : "") + "\n";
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
