// validate's reports of its modules' gauges: the readable text (each check with pass, FAIL or skip and
// its detail), a JSON document and JUnit XML, all over the same module_report.
#include "validate/validate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "util/text.h"

namespace panelhost {
namespace {

// A skip leaves the switch by break, so the return after it also serves any value outside the
// enum. These lower-case words are the JSON document's results; the text report has its own, with
// FAIL and WARN in capitals.
const char* result_name(check_result::status_t s) {
  switch (s) {
    case check_result::pass: return "pass";
    case check_result::fail: return "fail";
    case check_result::warn: return "warn";
    case check_result::skip: break;
  }
  return "skip";
}

// A tally of one report's checks by status. count_of hands back a reference to the matching
// counter and the constructor increments it, so the four counters add up to the number of checks.
struct counts {
  size_t passed = 0, warned = 0, failed = 0, skipped = 0;
  explicit counts(const module_report& r) {
    for (const check_result& c : r.checks) ++count_of(c.status);
  }
  size_t& count_of(check_result::status_t s) {
    switch (s) {
      case check_result::pass: return passed;
      case check_result::warn: return warned;
      case check_result::fail: return failed;
      case check_result::skip: break;
    }
    return skipped;
  }
};

// A check's detail as the text report shows it: after its level where that is not the format's.
std::string shown_detail(const check_result& c) {
  return c.level == check_level::format ? c.detail : std::string(level_name(c.level)) + ": " + c.detail;
}

// The characters XML 1.0 allows.
bool xml_char(std::uint32_t cp) {
  // Left out are the other control characters, the surrogates 0xD800 to 0xDFFF, and 0xFFFE and
  // 0xFFFF. There is no upper bound here, so the caller must pass no value above 0x10FFFF.
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         cp >= 0x10000;
}

// The module, and the gauge where the file's name does not say it: "tables.gau (gauge dial)".
std::string report_title(const module_report& r) {
  // The comparison ignores case: Dial.gau with the one gauge "dial" is titled by its file alone. A
  // table of several names the gauge even where it matches the file, since the reports of one
  // module would otherwise share a title.
  const bool named = r.table.size() > 1 || (!r.gauge.empty() && lower(r.gauge) != lower(file_stem(r.module)));
  return r.module + (named ? " (gauge " + r.gauge + ")" : "");
}

}  // namespace

bool module_report::passed() const {
  // Only a fail counts: skipped checks pass as warnings do, and so does a report with no checks at
  // all.
  return std::none_of(checks.begin(), checks.end(),
                      [](const check_result& c) { return c.status == check_result::fail; });
}

// only_failed drops lines of passed and skipped checks, but the title and the totals stay, and the
// totals still count every check.
std::string report_text(const module_report& report, bool only_failed) {
  std::string out = report_title(report) + "\n";
  for (const check_result& c : report.checks) {
    if (only_failed && c.status != check_result::fail && c.status != check_result::warn) continue;
    const char* status = c.status == check_result::pass   ? "pass"
                         : c.status == check_result::fail ? "FAIL"
                         : c.status == check_result::warn ? "WARN"
                                                          : "skip";
    // The fixed parts take 9 characters, which leaves 54 for the name before snprintf cuts it. The
    // detail can be of any length, so it is appended outside this buffer.
    char head[64];
    std::snprintf(head, sizeof head, "  %s  %-12s ", status, c.name.c_str());
    out += head + shown_detail(c) + "\n";
  }
  const counts n(report);
  out += "  " + std::to_string(n.passed) + " passed, " + std::to_string(n.warned) + " warned, " +
         std::to_string(n.failed) + " failed, " + std::to_string(n.skipped) + " skipped\n";
  return out;
}

std::string report_json(const std::vector<module_report>& reports) {
  using json = nlohmann::ordered_json;
  // Made an array explicitly so that a run with no reports gives [] and not null.
  json modules = json::array();
  size_t failed = 0, warnings = 0;
  for (const module_report& r : reports) {
    json checks = json::array();
    for (const check_result& c : r.checks)
      checks.push_back({{"name", c.name}, {"level", level_name(c.level)}, {"result", result_name(c.status)},
                        {"message", c.detail}});
    const counts n(r);
    // The two totals differ in unit: failed grows by at most one per report, warnings by each
    // check that warned. Two reports, one with three failed checks and one with two warnings, give
    // passed 1, failed 1, warnings 2.
    failed += !r.passed(), warnings += n.warned;
    modules.push_back({{"module", r.module},
                       {"gauge", r.gauge.empty() ? json(nullptr) : json(r.gauge)},
                       {"result", r.passed() ? "pass" : "fail"},
                       {"passed", n.passed},
                       {"warned", n.warned},
                       {"failed", n.failed},
                       {"skipped", n.skipped},
                       {"checks", checks}});
  }
  json doc = {{"schema", validate_schema},
              {"modules", modules},
              {"passed", reports.size() - failed},
              {"failed", failed},
              {"warnings", warnings}};
  // With the library's default error handler dump throws on a string that is not UTF-8, and one
  // odd byte in a module's text would lose the whole document.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string xml_escaped(const std::string& text) {
  std::string out;
  // The step is the length of the sequence just read, so length must never stay 0 or the loop
  // would not end.
  for (size_t i = 0; i < text.size();) {
    auto [cp, length] = utf8_code_point(text, i);
    if (length == 0) cp = 0xFFFD, length = 1;  // not UTF-8: one byte replaced
    // The length is kept, so a disallowed character of several bytes is consumed whole and gives
    // one U+FFFD.
    if (!xml_char(cp)) cp = 0xFFFD;
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;  // kept as they are in attribute values too
      case '\n': out += "&#10;"; break;
      // XML parsers turn a literal carriage return into a line feed even in element text; the
      // reference preserves it.
      case '\r': out += "&#13;"; break;
      // This needs its own case because a replaced character's source bytes are still the bad
      // ones, which the default would copy. The bytes 'A', 0xFF, '<' come out as A, U+FFFD, &lt;.
      case 0xFFFD: out += "\xEF\xBF\xBD"; break;
      default: out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string report_junit(const std::vector<module_report>& reports) {
  size_t tests = 0, failures = 0, skipped = 0;
  // Built apart from the root element, whose attributes need totals known only after the last
  // report.
  std::string suites;
  for (const module_report& r : reports) {
    const counts n(r);
    // Warnings have no count of their own here and show only within tests.
    tests += r.checks.size(), failures += n.failed, skipped += n.skipped;
    const std::string module = xml_escaped(report_title(r));
    suites += "  <testsuite name=\"" + module + "\" tests=\"" + std::to_string(r.checks.size()) + "\" failures=\"" +
              std::to_string(n.failed) + "\" errors=\"0\" skipped=\"" + std::to_string(n.skipped) + "\">\n";
    for (const check_result& c : r.checks) {
      // Escaped once for both uses, as xml_escaped's output fits an attribute value and element
      // text alike.
      const std::string message = xml_escaped(c.detail);
      suites += "    <testcase classname=\"" + module + "\" name=\"" + xml_escaped(c.name) + "\">";
      suites += "\n      <properties><property name=\"level\" value=\"" + std::string(level_name(c.level)) +
                "\"/></properties>";
      if (c.status == check_result::fail)
        suites += "\n      <failure message=\"" + message + "\">" + message + "</failure>\n    ";
      else if (c.status == check_result::skip)
        suites += "\n      <skipped message=\"" + message + "\"/>\n    ";
      else
        suites += "\n      <system-out>" + message + "</system-out>\n    ";
      suites += "</testcase>\n";
    }
    suites += "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"panelhost validate\" tests=\"" +
         std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
         std::to_string(skipped) + "\">\n" + suites + "</testsuites>\n";
}

}  // namespace panelhost
