// validate's JSON and JUnit writers over reports made here, the second source of validate_test
// (the first: validate_test.cpp, validate on our modules and their damaged copies).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "validate/validate.h"

namespace {

using panelhost::check_result;

// The JSON and JUnit writers over a report whose texts hold what they must escape: markup, quotes,
// control characters, bytes that are not UTF-8 and characters XML does not allow. (The program's
// reports read by Python's JSON and XML readers: tests/validate_reports.py.)
TEST(validate, reports_escape_what_json_and_xml_cannot_hold_as_it_is) {
  struct escape {
    std::string text, xml;
    bool utf8;  // well-formed UTF-8: the JSON message is the text itself
  };
  const escape cases[] = {
      {"plain text, 1 < 2 & 3 > 2", "plain text, 1 &lt; 2 &amp; 3 &gt; 2", true},
      {"\"quoted\" and 'single'", "&quot;quoted&quot; and &apos;single&apos;", true},
      {"tab\tnew line\ncarriage\r", "tab&#9;new line&#10;carriage&#13;", true},
      {"bell \x07, nul " + std::string(1, '\0') + ", escape \x1B",
       "bell \xEF\xBF\xBD, nul \xEF\xBF\xBD, escape \xEF\xBF\xBD", true},
      {"p\xC3\xA4nel \xE2\x82\xAC \xF0\x9F\x98\x80", "p\xC3\xA4nel \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"not XML: U+FFFE \xEF\xBF\xBE", "not XML: U+FFFE \xEF\xBF\xBD", true},
      {"lone \xFF, cut \xC3, overlong \xC0\xAF",
       "lone \xEF\xBF\xBD, cut \xEF\xBF\xBD, overlong \xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", false},  // a sequence cut short at the end
  };
  for (const escape& e : cases) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(panelhost::xml_escaped(e.text), e.xml);
    panelhost::module_report r{.module = "a&b.gau", .checks = {{"file", check_result::fail, e.text}}};
    // JSON: one document that parses; the message as it was, or with U+FFFD for what is not UTF-8.
    nlohmann::json doc = nlohmann::json::parse(panelhost::report_json({r}));
    const std::string message = doc["modules"][0]["checks"][0]["message"];
    if (e.utf8) EXPECT_EQ(message, e.text);
    else EXPECT_NE(message.find("\xEF\xBF\xBD"), std::string::npos) << message;
    EXPECT_EQ(doc["modules"][0]["module"], "a&b.gau");
    // JUnit: the escaped message in the failure's attribute and text.
    const std::string xml = panelhost::report_junit({r});
    EXPECT_NE(xml.find("<failure message=\"" + e.xml + "\">" + e.xml + "</failure>"), std::string::npos) << xml;
  }
}

// The counts of the JUnit document and the JSON one: on the whole and per gauge checked, each
// check a testcase with its level; a warning passes; a gauge the file's name does not say is named.
TEST(validate, junit_report_counts_the_checks_of_each_module) {
  const auto host_contract = panelhost::check_level::host_contract;
  std::vector<panelhost::module_report> reports = {
      {.module = "good.gau", .gauge = "good", .table = {"good"},
       .checks = {{"file", check_result::pass, "ok"}, {"binds", check_result::pass, "ok"},
                  {"fpu states", check_result::warn, "off by one", host_contract}}},
      {.module = "bad.gau",
       .checks = {{"file", check_result::pass, "ok"}, {"binds", check_result::fail, "no"}, {"records", check_result::skip, "later"}}},
      {.module = "tables.gau", .gauge = "dial", .table = {"dial", "lamp"}, .checks = {{"file", check_result::pass, "ok"}}},
  };
  const std::string xml = panelhost::report_junit(reports);
  const std::string expected_lines[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
      "<testsuites name=\"panelhost validate\" tests=\"7\" failures=\"1\" errors=\"0\" skipped=\"1\">\n",
      "  <testsuite name=\"good.gau\" tests=\"3\" failures=\"0\" errors=\"0\" skipped=\"0\">\n",
      "    <testcase classname=\"good.gau\" name=\"binds\">\n"
      "      <properties><property name=\"level\" value=\"format\"/></properties>\n"
      "      <system-out>ok</system-out>\n    </testcase>\n",
      // A warning passes, its text in system-out.
      "    <testcase classname=\"good.gau\" name=\"fpu states\">\n"
      "      <properties><property name=\"level\" value=\"host contract\"/></properties>\n"
      "      <system-out>off by one</system-out>\n    </testcase>\n",
      "  <testsuite name=\"bad.gau\" tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\">\n",
      "    <testcase classname=\"bad.gau\" name=\"binds\">\n"
      "      <properties><property name=\"level\" value=\"format\"/></properties>\n"
      "      <failure message=\"no\">no</failure>\n    </testcase>\n",
      "    <testcase classname=\"bad.gau\" name=\"records\">\n"
      "      <properties><property name=\"level\" value=\"format\"/></properties>\n"
      "      <skipped message=\"later\"/>\n    </testcase>\n",
      "  <testsuite name=\"tables.gau (gauge dial)\" tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"0\">\n",
      "    <testcase classname=\"tables.gau (gauge dial)\" name=\"file\">\n",
      "  </testsuite>\n</testsuites>\n",
  };
  size_t at = 0;
  for (const std::string& line : expected_lines) {
    size_t found = xml.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing, or out of order:\n" << line << "in\n" << xml;
    if (found != std::string::npos) at = found + line.size();
  }
  nlohmann::json doc = nlohmann::json::parse(panelhost::report_json(reports));
  EXPECT_EQ(doc["schema"], 2);
  EXPECT_EQ(doc["passed"], 2);  // a module that only warned passes
  EXPECT_EQ(doc["failed"], 1);
  EXPECT_EQ(doc["warnings"], 1);
  EXPECT_EQ(doc["modules"][0]["result"], "pass");
  EXPECT_EQ(doc["modules"][0]["warned"], 1);
  EXPECT_EQ(doc["modules"][0]["checks"][0]["level"], "format");
  EXPECT_EQ(doc["modules"][0]["checks"][2]["level"], "host contract");
  EXPECT_EQ(doc["modules"][0]["checks"][2]["result"], "warn");
  EXPECT_EQ(doc["modules"][0]["gauge"], "good");
  EXPECT_EQ(doc["modules"][1]["gauge"], nullptr);  // not bound
  EXPECT_EQ(doc["modules"][1]["result"], "fail");
  EXPECT_EQ(doc["modules"][1]["skipped"], 1);
  EXPECT_EQ(doc["modules"][2]["module"], "tables.gau");
  EXPECT_EQ(doc["modules"][2]["gauge"], "dial");
}

}  // namespace
