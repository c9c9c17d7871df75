// panelhost install: the gauges of a release into an aircraft's panel folder and configuration,
// then the window they are in drawn as a check; or taken out again.
#include <algorithm>
#include <cstdio>
#include <tuple>

#include "commands/commands.h"
#include "commands/window_options.h"
#include "install/install.h"
#include "util/text.h"

namespace panelhost {
namespace {

const char help[] =
    "Puts the gauges of a release (the unpacked gauges zip: gauges/, panel/panel.cfg and its\n"
    "background) into an aircraft's panel folder, the one that holds its panel.cfg:\n"
    "  - the modules into that folder (or --gauges-to DIR), the background under its own name;\n"
    "    it never writes over a file it did not write (it refuses, naming it);\n"
    "  - the fragment's window into panel.cfg as the next free [WindowNN] (one above every\n"
    "    window number the file has), with its title line under [Window Titles]; or with\n"
    "    --into WindowNN --at X,Y the gauge lines into that window, numbered on from its last\n"
    "    gauge, placed from X,Y, with a warning where they overlap its gauges;\n"
    "  - what it adds lies between \"; panelgauges begin\" and \"; panelgauges end\" lines, and\n"
    "    every other byte of panel.cfg stays as it was (encoding, line ends, comments, order);\n"
    "  - a backup first, panel.cfg.panelgauges-N.bak; the new file beside the old, read back,\n"
    "    then put in its place; panelgauges-install.txt keeps each file written, with its\n"
    "    SHA-256.\n"
    "Then it says what it did and draws the window as a check, with the reader's warnings for\n"
    "what is left out. Run again, it changes nothing and says so (a newer release's files are\n"
    "written over the older ones it wrote).\n"
    "  --from DIR         the release: the unpacked gauges zip, or the build tree's release\n"
    "                     folder (build/release)\n"
    "  --gauges-to DIR    the folder for the modules (the simulator's gauges folder, say)\n"
    "  --into WindowNN    a window of panel.cfg for the gauge lines, with --at X,Y, in that\n"
    "  --at X,Y           window's size_mm units\n"
    "  --uninstall        takes out the marked lines, and each file written that is still as\n"
    "                     it was written (it keeps, and names, one changed since); with no edit\n"
    "                     of the user's own, panel.cfg is as before, byte for byte\n"
    "  --dry-run          prints the change of panel.cfg as a unified diff, writes nothing\n"
    "  --codepage N       the Windows code page of a panel.cfg that is not UTF-8\n"
    "  -o FILE            the check's picture of the window, as a PNG\n"
    "It refuses, in one line and having written nothing: a folder with no panel.cfg, a\n"
    "read-only or UTF-16 panel.cfg, a file it cannot read back after writing it, and a folder\n"
    "Windows does not let it write (run it as administrator there).\n"
    "Exit status: 0 done (or nothing to do), 1 refused, 2 wrong command line, 130\n"
    "interrupted (Ctrl+C).";

// X,Y of --at.
std::pair<int, int> parse_at(const std::string& text) {
  // Splits at the first comma: "12,40" has it at index 2, giving "12" and "40". Any further comma
  // stays in the Y text and is left to parse_long.
  size_t comma = text.find(',');
  if (comma == std::string::npos) throw usage_error("--at: expected X,Y, got \"" + printable(text) + "\"");
  // The bounds of a million either way fit an int, so narrowing from long loses nothing.
  return {int(parse_long(text.substr(0, comma), "--at X", -1000000, 1000000)),
          int(parse_long(text.substr(comma + 1), "--at Y", -1000000, 1000000))};
}

// The gauges of the window other than those added that ours overlap: those placed, and those left
// out whose lines give their size (the aircraft's own, whose modules are elsewhere, say).
void warn_of_overlaps(const install_outcome& out, panel& p) {
  // A gauge counts as ours by its configuration key, not its name, so a second copy of the same
  // gauge elsewhere in the window is still one of theirs.
  auto added = [&](const placement& g) {
    return std::find(out.added_keys.begin(), out.added_keys.end(), g.key) != out.added_keys.end();
  };
  // Placements are held by pointer, not copied, so they are good only while the gauge records they
  // point into stay in place.
  std::vector<std::pair<const placement*, PIXBOX>> theirs;
  for (const panel::placed& g : p.gauges())
    if (!added(g.where)) theirs.push_back({&g.where, g.box});
  // A gauge left out has no loaded box, so one is built from its configuration line. A zero width
  // or height means there is no area to compare, and the gauge is passed over.
  for (const panel::left_out_gauge& g : p.left_out_gauges())
    if (!added(g.where) && g.where.width && g.where.height)
      theirs.push_back({&g.where, PIXBOX{g.where.x, g.where.y, g.where.width, g.where.height}});
  // Only ours against theirs is compared, never two added gauges with each other; each overlapping
  // pair gets its own warning.
  for (const panel::placed& g : p.gauges()) {
    if (!added(g.where)) continue;
    for (const auto& [other, b] : theirs) {
      const PIXBOX& a = g.box;
      // The comparisons are strict, so boxes that merely touch do not overlap: with a at x 0, 100
      // wide, a neighbour at x 100 passes, while one at x 99 shares a column and is reported if
      // the rows meet too.
      if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height)
        std::fprintf(stderr, "panelhost: warning: %s:%d: %s overlaps %s of line %d\n", out.config.c_str(), g.where.line,
                     printable(g.where.label()).c_str(), printable(other->label()).c_str(), other->line);
    }
  }
}

// The window the gauges are in, loaded and drawn as the panel command would, as a check.
void check(const install_outcome& out, unsigned codepage, const std::string& picture) {
  // The layout is scanned from the new configuration carried in the outcome, with the module
  // folders the installation reported.
  window_layout w = scan_layout(out.new_config, out.config, out.module_folders, codepage).window(out.window);
  panel p(
      w, [](const panel::placed& g, const module_stopped& e) { std::fprintf(stderr, "panelhost: warning: %s\n", left_out(g, e).c_str()); },
      panel::host_errors::end, print_warnings(false));
  // The run comes before the overlaps, the count and the picture, so that all three describe the
  // panel as it stands afterwards.
  p.run(1);
  warn_of_overlaps(out, p);
  // Each comparison adds 0 or 1. An added gauge missing from p.gauges() lowers only this number:
  // with 8 keys added and 7 of them found, the line reads "7 of the 8".
  size_t drawn = 0;
  for (const panel::placed& g : p.gauges())
    drawn += std::find(out.added_keys.begin(), out.added_keys.end(), g.where.key) != out.added_keys.end();
  const canvas& c = p.picture(1);
  // Without -o no file is written, but the window is still drawn and reported on.
  if (!picture.empty()) c.write_png(picture);
  // The joined ", in ..." string is a temporary that lives until the end of this whole statement,
  // so its c_str() is still valid while printf reads it.
  std::printf("checked [%s]: %d x %d, %zu of the %zu gauges added drawn%s\n", w.name.c_str(), c.width(), c.height(), drawn,
              out.added_keys.size(), picture.empty() ? "" : (", in " + picture).c_str());
  p.kill();
}

// Every check of the command line comes before install(), so a usage_error leaves the panel folder
// untouched. The function itself returns only 0; other exit statuses come from exceptions handled
// by the caller.
int run(const args& a) {
  install_request r;
  std::string picture, at;
  // The readers fill the request directly, except for --at, which is kept as text until its
  // pairing with --into has been checked, and -o, which concerns only the check's picture.
  std::vector<option> options = {
      {"--from", [&](const std::string& v) { r.release = v; }},
      {"--gauges-to", [&](const std::string& v) { r.gauges_to = v; }},
      {"--into", [&](const std::string& v) { r.into = v; }},
      {"--at", [&](const std::string& v) { at = v; }},
      flag("--uninstall", [&] { r.uninstall = true; }),
      flag("--dry-run", [&] { r.dry_run = true; }),
      {"--codepage", [&](const std::string& v) { r.codepage = unsigned(parse_long(v, "--codepage", 1, 65535)); }},
      {"-o", [&](const std::string& v) { picture = output_name(v); }},
      timeout_option(),
  };
  std::vector<std::string> folders = read_options(a, options);
  if (folders.size() != 1) throw usage_error("expected one panel folder (the aircraft's, which holds its panel.cfg)");
  r.panel_folder = folders[0];
  // Taking gauges out needs no release, so --from may be missing only with --uninstall.
  if (r.release.empty() && !r.uninstall) throw usage_error("expected --from RELEASE_DIR, the unpacked gauges zip");
  // True when just one of the two is empty: --into alone gives false against true and is refused,
  // while both or neither pass. An empty value counts as not given.
  if (r.into.empty() != at.empty()) throw usage_error("--into and --at go together: the window, and where in it");
  if (!at.empty()) std::tie(r.at_x, r.at_y) = parse_at(at);
  install_outcome out = install(r);
  for (const std::string& line : out.said) std::printf("%s\n", printable(line, 2000).c_str());
  // The diff goes through "%s", so percent signs in the user's panel.cfg are printed, not read as
  // formats.
  if (r.dry_run && !out.diff.empty()) std::printf("%s", out.diff.c_str());
  // The check loads modules and warns on stderr. Flushing first keeps the account of what was done
  // ahead of those warnings when stdout is buffered, and keeps it from being lost if the process
  // ends abruptly.
  std::fflush(stdout);
  // A dry run has put no modules in place and an uninstall has taken the gauges out, so neither
  // has a window to check; nor has an outcome that names none. Warnings from the check do not
  // alter the exit status.
  if (!r.dry_run && !r.uninstall && !out.window.empty()) check(out, r.codepage, picture);
  return 0;
}

}  // namespace

const command install_command = {"install", "install <panel folder> --from <release> [options]", help, run};

}  // namespace panelhost
