// panelhost install: reading the release and the aircraft's panel folder, what to change, and
// making the change (or taking it out again).
#include "install/install.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "files/pe_file.h"
#include "install/config_edit.h"
#include "install/install_files.h"
#include "panel/layout.h"
#include "util/errors.h"
#include "util/file_io.h"
#include "util/interrupt.h"
#include "util/text.h"

namespace panelhost {
namespace {

constexpr const char* record_name = "panelgauges-install.txt";

bool numbered(const std::string& key, const std::string& word, int& number) {
  if (key.size() <= word.size() || key.compare(0, word.size(), word) != 0 || key.size() - word.size() > 6) return false;
  if (!std::all_of(key.begin() + word.size(), key.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  number = std::stoi(key.substr(word.size()));
  return true;
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

int last_line(const config_section& s) { return s.entries.empty() ? s.line : s.entries.back().line; }

// A file of the release and where it goes.
struct release_file {
  std::string name, bytes;  // its file name where it goes, its bytes
};

// The release as install puts it in: the fragment's one window, its gauge lines and files.
struct release {
  std::string window;                     // the fragment's section name
  std::vector<std::string> window_lines;  // its lines after its header, as written
  std::string title;
  struct gauge {
    std::string name;                 // "boostdial!boostdial"
    std::vector<std::string> fields;  // x, y, width, height, ... as written
  };
  std::vector<gauge> gauges;
  std::vector<release_file> modules;
  std::optional<release_file> background;
};

release_file release_part(const std::string& path, const std::string& name) {
  if (!is_file(path)) throw host_error(path + ": no such file, which the release's panel/panel.cfg names");
  return {name, read_file(path)};
}

release read_release(const std::string& folder) {
  const std::string fragment = join_path(folder, "panel/panel.cfg");
  if (!is_folder(folder)) throw host_error(folder + ": no such folder");
  if (!is_file(fragment))
    throw host_error(folder + ": is not a release of the gauges: it has no panel/panel.cfg (the unpacked gauges zip has)");
  const std::string bytes = read_file(fragment);
  panel_layout l = parse_layout(bytes, fragment, {join_path(folder, "gauges")});
  if (l.windows.size() != 1) throw host_error(fragment + ": holds " + std::to_string(l.windows.size()) + " windows, not one");
  const config_section& s = l.windows.front();
  release r;
  r.window = s.name;
  config_text text(bytes);
  for (int n = s.line + 1; n <= last_line(s); ++n) r.window_lines.push_back(text.line(n));
  for (const config_section::entry& t : l.titles.entries)
    if (t.key == lower(s.name)) r.title = t.value;
  if (r.title.empty()) r.title = "Panel gauges";
  for (const config_section::entry& e : s.entries) {
    int n;
    if (numbered(e.key, "gauge", n)) {
      std::vector<std::string> f = split(e.value, ',');
      for (std::string& field : f) field = trim(field);
      std::string module = f[0].substr(0, f[0].find('!'));
      if (!plain_file_name(module) || f.size() < 3)
        throw host_error(fragment + ":" + std::to_string(e.line) + ": expected module!gauge, x, y, ... of a module beside it");
      std::string path = join_path(folder, "gauges/" + module + ".gau");
      r.modules.push_back(release_part(path, module + ".gau"));
      try {
        pe_file::parse(std::vector<std::uint8_t>(r.modules.back().bytes.begin(), r.modules.back().bytes.end()));
      } catch (const pe_error& err) {
        throw host_error(path + ": is not a gauge module: " + err.what());
      }
      r.gauges.push_back({f[0], std::vector<std::string>(f.begin() + 1, f.end())});
    } else if (e.key == "file") {
      if (!plain_file_name(e.value))
        throw host_error(fragment + ":" + std::to_string(e.line) + ": expected the background's file name alone");
      r.background = release_part(join_path(folder, "panel/" + e.value), e.value);
    }
  }
  if (r.gauges.empty()) throw host_error(fragment + ": places no gauge");
  return r;
}

// The aircraft's panel folder and its configuration, as found.
struct aircraft {
  std::string folder, config, bytes;
  panel_layout layout;
};

aircraft read_aircraft(const install_request& r) {
  aircraft a;
  a.folder = r.panel_folder;
  if (!is_folder(a.folder)) throw host_error(a.folder + ": no such folder");
  a.config = join_path(a.folder, "panel.cfg");
  if (!is_file(a.config))
    throw host_error(a.folder + ": has no panel.cfg; install goes into an aircraft's panel folder, the one that holds it");
  a.bytes = read_file(a.config);
  std::string_view text = a.bytes;
  if (std::string refused = take_utf8(text, a.config); !refused.empty())
    throw host_error(refused + "; install keeps a file's encoding and writes none in UTF-16 (save it as ANSI or UTF-8 first)");
  a.layout = scan_layout(a.bytes, a.config, {}, r.codepage);
  return a;
}

// panelgauges-install.txt: each file install wrote with its SHA-256 (by its whole path), the
// backups it made.
struct install_record {
  struct file {
    std::string sha, path;
  };
  std::vector<file> files;
  std::vector<std::string> backups;
  bool present = false;

  const file* find(const std::string& path) const {
    for (const file& f : files)
      if (lower(f.path) == lower(path)) return &f;
    return nullptr;
  }
  void set(const std::string& path, const std::string& sha) {
    std::erase_if(files, [&](const file& f) { return lower(f.path) == lower(path); });
    files.push_back({sha, path});
  }
  std::string text() const {
    std::string out = "# panelhost install's record: each file it wrote here, with its SHA-256, and the backups of\r\n"
                      "# panel.cfg it made; panelhost install --uninstall reads it.\r\n";
    for (const std::string& b : backups) out += "backup " + b + "\r\n";
    for (const file& f : files) out += "file " + f.sha + " " + f.path + "\r\n";
    return out;
  }
};

install_record read_record(const std::string& path) {
  install_record r;
  if (!is_file(path)) return r;
  r.present = true;
  int n = 0;
  for (std::string line : split(read_file(path), '\n')) {
    ++n;
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("backup ", 0) == 0) r.backups.push_back(line.substr(7));
    else if (line.rfind("file ", 0) == 0 && line.size() > 5 + 64 + 1 && line[5 + 64] == ' ')
      r.files.push_back({line.substr(5, 64), line.substr(5 + 64 + 1)});
    else
      throw host_error(path + ":" + std::to_string(n) + ": is not a line of panelhost install's record; it was changed "
                       "since install wrote it");
  }
  return r;
}

// A file the release puts in a folder: whether to write it.
struct target {
  std::string path, bytes;
  bool write = false;
};

target check_target(const std::string& folder, const release_file& f, const install_record& record) {
  target t{join_path(folder, f.name), f.bytes};
  if (is_folder(t.path)) throw host_error(t.path + ": is a folder, where install would write a file");
  if (!is_file(t.path)) return t.write = true, t;
  if (!lies_inside(t.path, folder))
    throw host_error(t.path + ": lies outside " + folder + " (through a link); install writes inside the folders it is given alone");
  std::string there = read_file(t.path);
  if (there == t.bytes) return t;  // as the release has it already
  const install_record::file* ours = record.find(full_path(t.path));
  if (!ours || ours->sha != sha256_hex(there))
    throw host_error(t.path + ": is there already, and is not a file install wrote (nor the release's): move it away "
                     "first, or put the modules elsewhere with --gauges-to");
  return t.write = true, t;
}

// The first name PREFIX-N.SUFFIX no file has.
std::string unused_name(const std::string& prefix, const std::string& suffix) {
  for (int n = 1;; ++n)
    if (std::string name = prefix + std::to_string(n) + suffix; !is_file(name) && !is_folder(name)) return name;
}

// What install puts into the configuration.
struct config_plan {
  line_edits edits;
  std::string window;
  std::vector<std::string> keys;  // the gauge lines it adds
  std::string where;              // for the transcript: "[Window07] \"Engine Panel\""
};

// The fragment's ident line, with another number where a window of the aircraft has its ident.
std::string own_ident(const std::string& line, const panel_layout& l) {
  size_t eq = line.find('=');
  if (eq == std::string::npos || lower(trim(line.substr(0, eq))) != "ident") return line;
  std::vector<std::string> used;
  for (const config_section& w : l.windows)
    for (const config_section::entry& e : w.entries)
      if (e.key == "ident") used.push_back(lower(e.value));
  std::string ident = trim(line.substr(eq + 1));
  if (std::find(used.begin(), used.end(), lower(ident)) == used.end()) return line;
  for (int n = 10000;; ++n)
    if (std::find(used.begin(), used.end(), std::to_string(n)) == used.end()) return "ident=" + std::to_string(n);
}

// A window of its own: [WindowNN], NN one above every window number the file has (its sections'
// and its titles'), at the end of the file, and its title under [Window Titles] (made at the end
// too where there is none, or where that section ends the file).
config_plan window_plan(const aircraft& a, const release& rel, const config_text& text) {
  int highest = -1, n;
  for (const config_section& w : a.layout.windows)
    if (numbered(lower(w.name), "window", n)) highest = std::max(highest, n);
  for (const config_section::entry& t : a.layout.titles.entries)
    if (numbered(t.key, "window", n)) highest = std::max(highest, n);
  config_plan p;
  p.window = "Window" + two_digits(highest + 1);
  p.where = "[" + p.window + "] \"" + rel.title + "\"";
  const std::string title = p.window + "=" + rel.title;
  const int end = text.lines() + 1, titles_at = a.layout.titles.line ? last_line(a.layout.titles) + 1 : end;
  std::vector<std::string> block = {marker_begin};
  if (!a.layout.titles.line) block.push_back("[Window Titles]");
  if (titles_at == end) block.push_back(title);
  else p.edits.edits.push_back({titles_at, 0, {marker_begin, title, marker_end}});
  block.push_back("[" + p.window + "]");
  for (const std::string& line : rel.window_lines) block.push_back(own_ident(line, a.layout));
  block.push_back(marker_end);
  p.edits.edits.push_back({end, 0, block});
  for (size_t k = 0; k < rel.gauges.size(); ++k) p.keys.push_back("gauge" + two_digits(int(k)));
  return p;
}

// The gauge lines into a window of the aircraft's, after its last line, numbered on from its last
// gauge, placed from (X, Y).
config_plan into_plan(const aircraft& a, const release& rel, const install_request& r) {
  const config_section* w = nullptr;
  for (const config_section& s : a.layout.windows)
    if (lower(s.name) == lower(r.into)) w = &s;
  if (!w) throw host_error(a.config + ": no window [" + r.into + "] to put the gauges into (it has: " + a.layout.window_names() + ")");
  int next = 0, n;
  for (const config_section::entry& e : w->entries)
    if (numbered(e.key, "gauge", n)) next = std::max(next, n + 1);
  config_plan p;
  p.window = w->name;
  p.where = "[" + w->name + "] at " + std::to_string(r.at_x) + "," + std::to_string(r.at_y);
  std::vector<std::string> block = {marker_begin};
  for (const release::gauge& g : rel.gauges) {
    std::vector<std::string> f = g.fields;
    long x = std::strtol(f[0].c_str(), nullptr, 10) + r.at_x, y = std::strtol(f[1].c_str(), nullptr, 10) + r.at_y;
    f[0] = std::to_string(x), f[1] = std::to_string(y);
    p.keys.push_back("gauge" + two_digits(next++));
    block.push_back(p.keys.back() + "=" + g.name + ", " + join(f));
  }
  block.push_back(marker_end);
  p.edits.edits.push_back({last_line(*w) + 1, 0, block});
  return p;
}

// The lines as a person reads them: text in a code page made UTF-8.
std::function<std::string(const std::string&)> shown_in(unsigned codepage) {
  return [codepage](const std::string& line) {
    unsigned used;
    return codepage ? from_code_page(line, codepage, used) : printable(line, 100000);
  };
}

// Making a change: each new file written beside its place and read back, the configuration's
// backup first; then each put in its place, in order. At a refusal before that, what this run
// wrote is taken away again; while putting them in place, those it made new.
class change {
 public:
  change(const read_back_file& read_back, install_outcome& out) : read_back_(read_back), out_(out) {}
  ~change() {
    for (const std::string& f : made_) try_remove(f);
  }

  void backup(const aircraft& a, install_record& record) {
    std::string name = unused_name(a.config + ".panelgauges-", ".bak");
    write_new_file(name, a.bytes);
    made_.push_back(name);
    record.backups.push_back(name.substr(a.folder.size() + 1));
    out_.said.push_back("kept " + a.config + " as it was in " + name);
  }
  void stage(const std::string& place, const std::string& bytes) {
    std::string beside = unused_name(place + ".panelgauges-", ".new");
    write_new_file(beside, bytes);
    made_.push_back(beside);
    if ((read_back_ ? read_back_(beside) : read_file(beside)) != bytes)
      throw host_error(beside + ": what install wrote there does not read back the same; nothing is changed");
    staged_.push_back({beside, place});
  }
  void commit() {
    std::vector<std::string> placed;  // new in their places
    try {
      for (auto& [beside, place] : staged_) {
        bool was = is_file(place);
        replace_file(beside, place);
        std::erase(made_, beside);
        if (!was) placed.push_back(place);
      }
    } catch (...) {
      for (const std::string& f : placed) try_remove(f);
      throw;
    }
    made_.clear();  // the backups stay
  }

 private:
  static void try_remove(const std::string& f) {
    try {
      remove_file(f);
    } catch (const host_error&) {
    }
  }
  read_back_file read_back_;
  install_outcome& out_;
  std::vector<std::string> made_;
  std::vector<std::pair<std::string, std::string>> staged_;
};

// Installed already: the files the release has that are not as it has them (a newer release over
// an older one's), and nothing else.
void install_again(const install_request& r, const std::vector<target>& targets, install_record& record,
                   install_outcome& out) {
  out.said.push_back(out.config + ": the gauges are in it already (its lines between \"" + marker_begin + "\" and \"" +
                     marker_end + "\")");
  change c(nullptr, out);
  for (const target& t : targets)
    if (t.write) {
      out.said.push_back((r.dry_run ? "would write " : "wrote ") + t.path + " (" + std::to_string(t.bytes.size()) + " bytes)");
      if (!r.dry_run) c.stage(t.path, t.bytes), record.set(full_path(t.path), sha256_hex(t.bytes));
    }
  if (out.said.size() == 1) return out.said.push_back("nothing changed");
  out.changed = true;
  if (r.dry_run) return;
  c.stage(join_path(r.panel_folder, record_name), record.text());
  c.commit();
}

install_outcome install_gauges(const install_request& r, const read_back_file& read_back) {
  release rel = read_release(r.release);
  aircraft a = read_aircraft(r);
  const config_text text(a.bytes);
  const bool installed = !text.marked(a.config).empty();
  const std::string gauges = r.gauges_to.empty() ? r.panel_folder : r.gauges_to;
  if (!is_folder(gauges)) throw host_error(gauges + ": no such folder");
  const std::string record_path = join_path(r.panel_folder, record_name);
  install_record record = read_record(record_path);
  std::vector<target> targets;
  for (const release_file& m : rel.modules) targets.push_back(check_target(gauges, m, record));
  if (rel.background && r.into.empty()) targets.push_back(check_target(r.panel_folder, *rel.background, record));
  install_outcome out;
  out.config = a.config, out.new_config = a.bytes, out.module_folders = {gauges};
  if (is_read_only(a.config)) throw host_error(a.config + ": is read-only; install changes no file's attributes");
  if (!r.dry_run)
    for (const std::string& folder : {r.panel_folder, gauges}) require_writable_folder(folder);
  if (installed) return install_again(r, targets, record, out), out;
  config_plan plan = r.into.empty() ? window_plan(a, rel, text) : into_plan(a, rel, r);
  out.new_config = edited(text, plan.edits);
  out.diff = unified_diff(text, plan.edits, "panel.cfg", shown_in(a.layout.codepage));
  out.window = plan.window, out.added_keys = plan.keys, out.changed = true;
  const std::string verb = r.dry_run ? "would write " : "wrote ";
  end_if_interrupted();  // Ctrl+C before the first write: nothing written; after it, the change is made whole
  change c(read_back, out);
  if (!r.dry_run) c.backup(a, record);
  for (const target& t : targets)
    if (t.write) {
      out.said.push_back(verb + t.path + " (" + std::to_string(t.bytes.size()) + " bytes)");
      if (!r.dry_run) c.stage(t.path, t.bytes), record.set(full_path(t.path), sha256_hex(t.bytes));
    }
  out.said.push_back((r.dry_run ? "would add " : "added ") + plan.where + " to " + a.config + ": " +
                     std::to_string(plan.keys.size()) + " gauge lines, marked");
  if (r.dry_run) return out;
  c.stage(a.config, out.new_config);  // in its place after the files it names
  c.stage(record_path, record.text());
  c.commit();
  out.said.push_back("wrote " + record_path + ": the files written, with their SHA-256");
  return out;
}

// Taking it out: the marked lines, and each file written that is still as it was written (one that
// lies outside the panel folder and --gauges-to's is kept, and so is one changed since: named).
install_outcome uninstall_gauges(const install_request& r, const read_back_file& read_back) {
  aircraft a = read_aircraft(r);
  const config_text text(a.bytes);
  const std::string record_path = join_path(r.panel_folder, record_name);
  install_record record = read_record(record_path);
  line_edits edits;
  for (const config_text::block& b : text.marked(a.config)) edits.edits.push_back({b.begin, b.end - b.begin + 1, {}});
  install_outcome out;
  out.config = a.config, out.new_config = edited(text, edits), out.changed = !edits.edits.empty();
  if (edits.edits.empty() && !record.present)
    return out.said.push_back(a.config + ": holds no lines install marked, and " + r.panel_folder + " no " + record_name +
                              "; nothing changed"), out;
  out.diff = edits.edits.empty() ? "" : unified_diff(text, edits, "panel.cfg", shown_in(a.layout.codepage));
  std::vector<std::string> remove;
  const std::string outside = r.gauges_to.empty() ? "; give --gauges-to its folder to remove it" : " and " + r.gauges_to;
  for (const install_record::file& f : record.files) {
    bool inside = lies_inside(f.path, r.panel_folder) || (!r.gauges_to.empty() && lies_inside(f.path, r.gauges_to));
    if (!is_file(f.path)) out.said.push_back(f.path + ": gone already");
    else if (!inside) out.said.push_back("kept " + f.path + ": it lies outside " + r.panel_folder + outside);
    else if (sha256_hex(read_file(f.path)) != f.sha) out.said.push_back("kept " + f.path + ": it was changed since install wrote it");
    else remove.push_back(f.path), out.said.push_back((r.dry_run ? "would remove " : "removed ") + f.path);
  }
  if (!edits.edits.empty())
    out.said.push_back((r.dry_run ? "would take out " : "took out ") + std::to_string(edits.edits.size()) +
                       " marked block(s) of lines from " + a.config);
  if (r.dry_run) return out;
  if (is_read_only(a.config)) throw host_error(a.config + ": is read-only; install changes no file's attributes");
  require_writable_folder(r.panel_folder);
  end_if_interrupted();
  change c(read_back, out);
  if (!edits.edits.empty()) c.backup(a, record), c.stage(a.config, out.new_config);
  c.commit();
  for (const std::string& f : remove) remove_file(f);
  if (record.present) remove_file(record_path), out.said.push_back("removed " + record_path + " (the backups of panel.cfg stay)");
  return out;
}

}  // namespace

install_outcome install(const install_request& request, const read_back_file& read_back) {
  return request.uninstall ? uninstall_gauges(request, read_back) : install_gauges(request, read_back);
}

}  // namespace panelhost
