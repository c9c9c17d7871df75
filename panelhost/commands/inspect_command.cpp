// panelhost inspect: everything a module declares, as text or JSON.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "inspect/inspect.h"

namespace panelhost {
namespace {

// The ranges and defaults quoted here are plain text, tied to nothing in the code: if the range
// timeout_option() accepts changes, this wording has to be changed by hand.
const char help[] =
    "Shows everything the module declares: file headers and sections, the Linkage words,\n"
    "ImportTable, the gauge header, the element tree with every field of every element\n"
    "(flags and kinds by name), failure records, the mouse rectangle list as a tree with\n"
    "boxes in gauge coordinates, bitmaps (size, depth, transparent pixels), the version\n"
    "resource, exports and imports, and the layout choices its records rest on: our value,\n"
    "the one read, and the layouts each kind's records fit (docs/record-format.md; the fields\n"
    "are shown as read). The gauge is not installed; only its install and kill\n"
    "routines run once, under a recording table, to find its mouse rectangle list, and\n"
    "between them each mouse function is called at its rectangle's corners and centre to\n"
    "find the key events it sends.\n"
    "  --json        the same as one JSON document, of schema 3 (its \"schema\" field): beside\n"
    "                a token variable, x_name is its name in the aircraft model and x_unit its\n"
    "                unit (bool for a switch); beside an event, x_name its name; beside a help\n"
    "                id, x_text its tooltip; each null where the model says nothing\n"
    "  --gauge NAME  the gauge to describe, in any case (default: the module's one gauge\n"
    "                whatever the file is called; of several, the one named like the file)\n"
    "  --timeout SECONDS  time loading the module and each call into it may take, 0.1 to\n"
    "                3600 (default 5)";

int run(const args& a) {
  std::string gauge_name;
  bool as_json = false;
  // The readers store straight into the two locals above, and the module name comes back as a
  // positional word, so options may stand before or after it.
  std::vector<std::string> files = read_options(a, {
      flag("--json", [&] { as_json = true; }),
      {"--gauge", [&](const std::string& v) { gauge_name = v; }},
      timeout_option(),
  });
  if (files.empty()) throw usage_error("no module given");
  if (files.size() > 1) throw usage_error("more than one module given");
  // Exactly one file is left here. Without --gauge the name goes on empty, which stands for the
  // default choice.
  nlohmann::ordered_json description = inspect_module(files[0], gauge_name);
  using json = nlohmann::ordered_json;
  // With the replace handler a byte that is not valid UTF-8 becomes U+FFFD; the default handler
  // would throw and lose the whole document. The false leaves non-ASCII letters unescaped. dump()
  // ends without a line break, so one is added.
  std::string out = as_json ? description.dump(2, ' ', false, json::error_handler_t::replace) + "\n"
                            : inspect_text(description);
  // Written by length, so a percent sign or a zero byte in a module's strings goes out as it is.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

const command inspect_command = {"inspect", "inspect <module.gau> [--json] [--gauge NAME] [--timeout SECONDS]", help, run};

}  // namespace panelhost
