// panelhost run in the test's own process: panelhost::run_program, which is all main() does,
// with what it prints to stdout and stderr caught in files (its file descriptors 1 and 2 turned
// to them while it runs). The status and the output are a run of panelhost.exe's, without the
// Windows process, which costs the run's one Wine server more than most commands take.
//
//   in_process::result r = in_process::run({"render", "boostdial.gau", "-o", "out.png"});
//   // r.status, r.out, r.err as panelhost.exe's exit status, stdout and stderr
//
//   panelhost::process_result p = in_process::run_line("render boostdial.gau -o out.png");
//
// What a command sets for the whole process (--model, --timeout) is put back afterwards. Not
// for what ends the process (a service the host does not provide, a hang the host cannot stop);
// validate, which starts its own program again for each module, runs as panelhost.exe.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "commands/commands.h"
#include "util/process.h"
#include "damaged_modules.h"
#include "host/gauge.h"
#include "model/model.h"

namespace in_process {

struct result {
  int status;
  std::string out, err;
};

namespace detail {
// While it lives, file descriptor `fd` (with its Windows standard handle) writes to `path`.
class redirect {
 public:
  redirect(int fd, const std::string& path) : fd_(fd), path_(path) {
    std::fflush(fd == 1 ? stdout : stderr);
    saved_ = _dup(fd);
    // Not inherited: a test may start a process while a command runs here.
    int file = _open(path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (saved_ < 0 || file < 0 || _dup2(file, fd) != 0) throw std::runtime_error(path + ": cannot take the output");
    _close(file);
  }
  ~redirect() {
    std::fflush(fd_ == 1 ? stdout : stderr);
    _dup2(saved_, fd_);
    _close(saved_);
  }
  // What was written, once the redirection has ended.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  int fd_, saved_;
  std::string path_;
};
}  // namespace detail

inline result run(const panelhost::args& words) {
  // Files of this process's own: test programs run at the same time.
  const std::string name = "in-process-" + std::to_string(GetCurrentProcessId());
  const std::string out = damaged::output_path(name + ".out"), err = damaged::output_path(name + ".err");
  const panelhost::aircraft_model model = panelhost::model();
  const double limit = panelhost::module_time_limit();
  int status;
  {
    detail::redirect to_out(1, out), to_err(2, err);
    status = panelhost::run_program(words);
  }
  panelhost::use_model(model);
  panelhost::set_module_time_limit(limit);
  result r{status, detail::redirect::read(out), detail::redirect::read(err)};
  DeleteFileA(out.c_str()), DeleteFileA(err.c_str());
  return r;
}

// A command line's words after the program's name, as a process_result: split at spaces
// outside double quotes, the quotes taken away (what the C runtime makes of such a line);
// validate as a run of ../panelhost.exe (the tests' working directory is build/gauges).
inline panelhost::process_result run_line(const std::string& arguments) {
  panelhost::args words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : arguments) {
    if (c == '"') {
      quoted = !quoted, any = true;
    } else if (c == ' ' && !quoted) {
      if (any || !word.empty()) words.push_back(word);
      word.clear(), any = false;
    } else {
      word += c;
    }
  }
  if (any || !word.empty()) words.push_back(word);
  if (!words.empty() && words[0] == "validate") return panelhost::run_process("../panelhost.exe " + arguments, 60000);
  result r = run(words);
  return {static_cast<unsigned long>(r.status), false, r.out, r.err};
}

}  // namespace in_process
