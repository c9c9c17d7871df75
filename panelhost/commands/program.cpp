// The program: its commands' table, the dispatch to them, and what their errors come out as.
// main.cpp runs it; the tests run it in their own process too (a Windows process costs more
// than most commands take).
#include <cstdio>

#include "commands/commands.h"
#include "host/gauge.h"
#include "model/model.h"
#include "project_version.h"
#include "util/interrupt.h"
#include "util/text.h"

namespace panelhost {
namespace {

const std::vector<const command*>& commands() {
  static const std::vector<const command*> table = {&render_command, &panel_command, &scenario_command,
                                                    &inspect_command, &validate_command, &model_command, &view_command,
                                                    &install_command};
  return table;
}

int print_command_help(const command& c) { return std::printf("panelhost %s\n\n%s\n", c.synopsis, c.help.c_str()), 0; }

void print_help() {
  std::printf("panelhost: a stand-in panel system for gauge modules (.gau)\n\nUsage:\n");
  for (const command* c : commands()) std::printf("  panelhost %s\n", c->synopsis);
  std::printf("  panelhost help [COMMAND]\n  panelhost --version\n\n");
  std::printf("Text is UTF-8: arguments, paths, the files read and written, messages; a byte-order\n"
              "mark is skipped, a UTF-16 file refused. A panel configuration that is not UTF-8 is\n"
              "read in the system's ANSI code page, or the one --codepage N names.\n"
              "Ctrl+C ends a command with status 130, having written what it had.\n\n");
  for (const command* c : commands()) std::printf("%s: %s\n\n", c->name, c->help.c_str());
  std::printf("Exit status, of every command:\n%s", exit_statuses_help().c_str());
}

// --model FILE, which every command takes: the aircraft model read in place of the built-in one.
args take_model_option(const args& a) {
  // Copies every word except --model and its value, so the commands' own option lists need not
  // know it.
  args rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != "--model") {
      rest.push_back(a[i]);
      continue;
    }
    if (i + 1 >= a.size()) throw usage_error("--model needs a value");
    // The model is switched before the command reads its options, so names given to --var are
    // looked up in FILE wherever --model stands on the line.
    use_model(aircraft_model::read(a[++i]));
  }
  return rest;
}

int run(const command& c, const args& all) {
  for (const std::string& s : all)
    if (s == "--help" || s == "-h") return print_command_help(c);
  try {
    args rest = take_model_option(all);
    int status = c.run(rest);
    end_if_interrupted();  // a command that ran to its end meanwhile
    // A module left loaded for a thread of its own: the run did not end as it should.
    return status == exit_done && module_left_loaded() ? exit_thread_left : status;
  } catch (const interruption& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s\n", e.what());
    return exit_interrupted;
  } catch (const usage_error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost %s: %s (see panelhost help %s)\n", c.name, e.what(), c.name);
    return exit_usage;
  } catch (const module_stopped& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s\n", e.what());
    return exit_status(e.cause);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s\n", e.what());
    return exit_error;
  }
}

const command help_command = {"help", "help [COMMAND]",
                              "Lists the commands and what each does, or with a command's name prints that\n"
                              "command's options and help (as COMMAND --help does).",
                              nullptr};

// " (did you mean render?)" for a word a command's name is one or two letters off, else "".
std::string did_you_mean(const std::string& word) {
  std::vector<std::string> names;
  for (const command* c : commands()) names.push_back(c->name);
  std::string nearest = nearest_name(word, names);
  return nearest.empty() ? "" : " (did you mean " + nearest + "?)";
}

int run_help(const args& a) {
  if (a.size() == 2) {
    if (a[1] == help_command.name) return print_command_help(help_command);
    for (const command* c : commands())
      if (a[1] == c->name) return print_command_help(*c);
  }
  std::string names;
  for (const command* c : commands()) names += (names.empty() ? "" : ", ") + std::string(c->name);
  std::fprintf(stderr, "panelhost help: %s \"%s\"%s (commands: %s)\n",
               a.size() == 2 ? "no command" : "expected one command, got more after", a[1].c_str(),
               a.size() == 2 ? did_you_mean(a[1]).c_str() : "", names.c_str());
  return 2;
}

}  // namespace

int run_program(const args& a) {
  if (a.size() == 1 && a[0] == "--version") return std::printf("panelhost %s\n", PROJECT_VERSION), 0;
  if (a.empty() || a[0] == "--help" || a[0] == "-h" || a[0] == "help") {
    if (a.size() >= 2) return run_help(a);
    print_help();
    return a.empty() ? 2 : 0;
  }
  for (const command* c : commands())
    if (a[0] == c->name) return run(*c, args(a.begin() + 1, a.end()));
  std::fprintf(stderr, "panelhost: unknown command \"%s\"%s (see panelhost --help)\n", a[0].c_str(),
               did_you_mean(a[0]).c_str());
  return 2;
}

}  // namespace panelhost
