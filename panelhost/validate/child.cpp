// validate's child process protocol. The parent starts "panelhost validate --child MODULE
// [--gauge NAME]" for each module; the child runs the checks in order and writes one
// tab-separated line per check as it goes ("begin", then "pass", "fail" or "skip" with the
// detail), "gauges" once the module is bound (the gauge checked, then every name of the table),
// "progress" every hundred calls into module code, "crash" if it faults outside the host's guard
// of module code, and "done" at the end. So the parent knows which check a crashed or hung child
// was in, and which other gauges to check; a child that writes nothing for long is ended.
#include "validate/validate.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "util/process.h"
#include "model/model.h"
#include "util/text.h"
#include "validate/checks.h"

namespace panelhost {
namespace {

using namespace validation;

// A fault that the host's guard of module code does not take (one in the host itself) ends the
// child with a line naming it, instead of the system's crash handling.
FILE* child_out = stdout;
LONG WINAPI report_fault(EXCEPTION_POINTERS* p) {
  std::fprintf(child_out, "crash\texception 0x%08lX at 0x%08X\n", p->ExceptionRecord->ExceptionCode,
               unsigned(uintptr_t(p->ExceptionRecord->ExceptionAddress)));
  end_process(exit_crash);
}

void tell_progress(unsigned long calls) {
  std::fprintf(child_out, "progress\t%lu\n", calls);
  std::fflush(child_out);
}

// How long a child may write nothing before it is ended: each check and every hundred calls into
// module code write a line, and each call has `call_limit`.
unsigned silence_limit_ms(double call_limit) { return unsigned((3 * call_limit + 10) * 1000); }

void line(FILE* out, const char* kind, const std::string& name, std::string detail) {
  for (char& c : detail)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';  // one line, tab-separated
  std::fprintf(out, "%s\t%s\t%s\n", kind, name.c_str(), detail.c_str());
  std::fflush(out);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

const char* level_name(check_level l) { return l == check_level::format ? "format" : "host contract"; }

std::vector<std::string> validation_checks() {
  std::vector<std::string> names;
  for (const check& k : checks()) names.push_back(k.name);
  return names;
}

std::string validation_checks_help() {
  std::string out;
  for (const check& k : checks()) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-12s %s%s\n", k.name, k.level == check_level::format ? "" : "host contract: ",
                  k.summary);
    out += line;
  }
  return out;
}

void validate_here(const std::string& module, const std::string& gauge_name, FILE* out) {
  child_out = out;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(report_fault);
  set_module_call_progress(tell_progress);
  context c{module, gauge_name};
  bool told = false;
  for (const check& k : checks()) {
    if (c.g && !told) {
      std::string names = c.g->name();
      for (const std::string& n : c.g->table_names()) names.append("\t").append(printable(n, 64));
      std::fprintf(out, "gauges\t%s\n", names.c_str());
      std::fflush(out);
      told = true;
    }
    std::string missing = unmet(c, k.needs);
    if (!missing.empty()) {
      line(out, "skip", k.name, missing);
      continue;
    }
    line(out, "begin", k.name, "");
    try {
      line(out, "pass", k.name, k.run(c));
    } catch (const not_run& e) {
      line(out, "skip", k.name, e.what());
    } catch (const std::exception& e) {
      line(out, "fail", k.name, e.what());
    }
  }
  line(out, "done", "", "");
}

module_report validate_in_child(const std::string& panelhost, const std::string& module, double call_limit,
                                const std::string& gauge_name, bool strict) {
  const unsigned silence_ms = silence_limit_ms(call_limit);
  // The child names variables and events from the same aircraft model.
  std::string model_option = using_built_in_model() ? "" : " --model " + quoted(model().file());
  std::string gauge_option = gauge_name.empty() ? "" : " --gauge " + quoted(gauge_name);
  process_result child = run_process(quoted(panelhost) + " validate --timeout " + number(call_limit) + " --child " +
                                     quoted(module) + gauge_option + model_option, 0xFFFFFFFF, silence_ms);
  const bool hung = child.timed_out;
  const unsigned long exit_code = child.exit_code;

  std::map<std::string, check_result> results;
  std::string open, crash, gauge;
  std::vector<std::string> table, other;  // what else the child printed, such as the host's messages
  bool done = false;
  for (std::string l : split(child.out + child.err, '\n')) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    std::vector<std::string> f = split(l, '\t');
    const std::string& kind = f[0];
    if (kind == "progress") continue;
    if (f.size() >= 2 && kind == "begin") open = f[1];
    else if (f.size() >= 2 && kind == "crash") crash = f[1];
    else if (f.size() >= 2 && kind == "done") done = true;
    else if (f.size() >= 3 && kind == "gauges") gauge = f[1], table.assign(f.begin() + 2, f.end());
    else if (f.size() >= 3 && (kind == "pass" || kind == "fail" || kind == "skip")) {
      auto status = kind == "pass"   ? check_result::pass
                    : kind == "fail" ? check_result::fail
                                     : check_result::skip;
      results[f[1]] = {f[1], status, f[2]};
      if (f[1] == open) open.clear();
    } else if (!l.empty()) other.push_back(l);
  }
  // A child that stopped inside a check fails that check; the rest did not run.
  std::string stopped;
  if (!done) {
    std::string why = hung ? "the check process wrote nothing for " + number(silence_ms / 1000.0) +
                                 " s (3 x --timeout + 10 s) and was ended: the module hangs where its time limit cannot stop it"
                      : !crash.empty() ? "the check process crashed: " + crash
                                       : "the check process ended with exit code " + hex(UINT32(exit_code)) +
                                             (other.empty() ? "" : ": " + other.back());
    if (open.empty())  // between checks: the first one not reported
      for (const check& k : checks())
        if (!results.count(k.name)) {
          open = k.name;
          break;
        }
    if (!open.empty()) results[open] = {open, check_result::fail, why};
    stopped = "not run: the check process stopped in \"" + open + "\"";
  }
  module_report report{module, gauge, table};
  for (const check& k : checks()) {
    check_result r = results.count(k.name) ? results[k.name] : check_result{k.name, check_result::skip, stopped};
    r.level = k.level;
    if (r.status == check_result::fail && k.level == check_level::host_contract && !strict) r.status = check_result::warn;
    report.checks.push_back(r);
  }
  return report;
}

namespace {

// The children of one validate run, as many at once as there are processors. A job is one child:
// a module's first gauge (the one validate_here picks, or the one named), then, once that child
// has told the module's table, each other gauge of the table.
struct child_pool {
  struct job {
    size_t module, slot;
    std::string gauge;
  };
  struct module_state {
    std::vector<module_report> reports{1};  // the first gauge's, then the table's others in order
    size_t pending = 1;
  };
  const std::string& panelhost;
  const std::vector<std::string>& modules;
  const std::string& gauge_name;
  double call_limit;
  bool strict;
  std::vector<module_state> state = std::vector<module_state>(modules.size());
  std::deque<job> jobs;
  std::mutex lock_of_state;
  std::condition_variable changed;
  size_t running = 0;
  std::exception_ptr failure;  // the first child that could not be run: the command's error, not a crash

  // The next job, or none once every job is done or a child could not be run.
  std::optional<job> next(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      if (failure || (jobs.empty() && !running)) return changed.notify_all(), std::nullopt;
      if (!jobs.empty()) break;
      changed.wait(lock);  // a running child may yet add its table's other gauges
    }
    job j = jobs.front();
    jobs.pop_front();
    ++running;
    return j;
  }

  // A child's report in its module's place; a module's first child adds its table's other gauges.
  void record(const job& j, module_report r) {
    module_state& m = state[j.module];
    if (j.slot == 0 && gauge_name.empty())
      for (const std::string& name : r.table)
        if (name != r.gauge) {
          jobs.push_back({j.module, m.reports.size(), name});
          m.reports.emplace_back();
          ++m.pending;
        }
    m.reports[j.slot] = std::move(r);
    --m.pending;
    changed.notify_all();
  }

  void work() {
    std::unique_lock lock(lock_of_state);
    while (std::optional<job> j = next(lock)) {
      lock.unlock();
      module_report r;
      try {
        r = validate_in_child(panelhost, modules[j->module], call_limit, j->gauge, strict);
      } catch (...) {
        lock.lock();
        --running;
        if (!failure) failure = std::current_exception();
        continue;
      }
      lock.lock();
      --running;
      record(*j, std::move(r));
    }
  }

  // Each module's reports once all are in, in the order of the command line.
  void hand_over(const std::function<void(std::vector<module_report>)>& take) {
    std::unique_lock lock(lock_of_state);
    for (module_state& m : state) {
      changed.wait(lock, [&] { return m.pending == 0 || failure; });
      if (failure) break;
      std::vector<module_report> done = std::move(m.reports);
      lock.unlock();
      take(std::move(done));
      lock.lock();
    }
  }
};

}  // namespace

void validate_modules(const std::string& panelhost, const std::vector<std::string>& modules,
                      const std::string& gauge_name, double call_limit, bool strict,
                      const std::function<void(std::vector<module_report>)>& take) {
  child_pool pool{panelhost, modules, gauge_name, call_limit, strict};
  for (size_t i = 0; i < modules.size(); ++i) pool.jobs.push_back({i, 0, gauge_name});
  // Children mostly wait for the system: as many at once as there are processors, at least two.
  std::vector<std::thread> workers(std::max(2u, std::thread::hardware_concurrency()));
  for (std::thread& t : workers) t = std::thread([&] { pool.work(); });
  pool.hand_over(take);
  for (std::thread& t : workers) t.join();
  if (pool.failure) std::rethrow_exception(pool.failure);
}

}  // namespace panelhost
