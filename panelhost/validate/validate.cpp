// panelhost validate. The parent starts "panelhost validate --child MODULE" for each module; the
// child runs the checks in order and writes one tab-separated line per check as it goes
// ("begin", then "pass", "fail" or "skip" with the detail), "crash" if it faults outside the
// host's guard of module code, and "done" at the end. So the parent knows which check a crashed
// or hung child was in.
//
// The checks use the host's own parts: pe_file for the file, gauge::load for binding and the
// record walk, the recording service table for the life cycle, the host's element kinds (their
// counts, bitmaps and guarded text buffers) for install and the callback sweep.
#include "validate/validate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "host/gauge.h"
#include "inspect/inspect.h"
#include "inspect/pe_file.h"
#include "util/process.h"
#include "util/text.h"
#include "host/recorder.h"

namespace panelhost {
namespace {

// Drives a gauge module through an ordered table of checks and turns the outcome into a pass, fail
// or skip per check. In the child, validate_here walks the table with one shared context: the file
// and bind checks fill it, the later ones use what they left there, and unmet decides from it
// whether a check can run. A check returns its detail as a string or throws, and validate_here
// turns either into a line of output. In the parent, validate_in_child rebuilds the results from
// those lines and charges a missing ending to the check that was open. The order of the table
// matters, because the gauge's state carries over from one check to the next.
struct failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the checks share: the file, the loaded gauge.
struct context {
  // The name comes from the module's path, not from the loaded gauge, so the version check can
  // compare against it before anything is bound.
  std::string path, name;
  // Set as soon as the file parses, even if the file check then fails on the machine type or the
  // DLL flag, so the checks that only read the file still run and report.
  std::optional<pe_file> pe;
  // Owns the loaded gauge from the binds check onward. It stays empty if loading throws, and the
  // checks that need it are then skipped.
  std::unique_ptr<gauge> g;
};

// The order of the values counts: unmet compares with >= bound to pick out the checks that use the
// loaded gauge, so a new state has to be placed with that in mind.
enum need { nothing, file_read, bound, installed };

// One row of the table below. The name is also the key by which the parent matches the child's
// lines, so it must be unique and contain no tab.
struct check {
  const char* name;
  need needs;
  std::string (*run)(context&);  // the detail of a pass; throws for a failure
};

// Six significant digits, for messages only. Near neighbours can print alike: 2147483647 and
// 2147483648 both come out as 2.14748e+09.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Adds a plain "s" for every count but one: "1 element", "0 elements". It suits only nouns with a
// regular plural.
std::string counted(size_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string size_text(PIXPOINT s) { return std::to_string(s.x) + " x " + std::to_string(s.y); }

// Gives the element's offset from the module's load base rather than its address, so the same
// element reads the same wherever the module was loaded.
std::string element_text(const gauge& g, const ELEMENT_HEADER* e) {
  return std::string(element_type_name(e->element_type)) + " at " +
         hex(UINT32(uintptr_t(e) - uintptr_t(g.image().base)));
}

// --- The file ---------------------------------------------------------------------------------

// Windows' own DLLs, present on every machine the simulator runs on. A compiler's runtime DLLs
// (libgcc, libstdc++, the C runtime of one compiler version) are not, and keep a module from
// loading on a user's machine.
const char* const system_dlls[] = {"kernel32.dll", "user32.dll",  "gdi32.dll",    "advapi32.dll",
                                   "winmm.dll",    "version.dll", "shell32.dll",  "ole32.dll",
                                   "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "msimg32.dll"};

std::string file_check(context& c) {
  // Stored in the context before the tests below, which may throw; the later file checks depend on
  // that.
  c.pe = pe_file::read(c.path);
  if (!c.pe->is_i386()) throw failure("not a 32-bit i386 module (machine " + hex(c.pe->machine) + ")");
  if (!c.pe->is_dll()) throw failure("not a DLL: the file's characteristics lack the DLL flag");
  return "32-bit DLL, " + std::to_string(c.pe->sections.size()) + " sections";
}

// Compares the whole sorted name list, so a missing, extra, repeated or unnamed export fails
// alike. Only then does it look at where each of the two records lies.
std::string exports_check(context& c) {
  const pe_file& pe = *c.pe;
  std::vector<std::string> names;
  // An export without a name is listed by its ordinal, which keeps it in the comparison and makes
  // it visible in the message.
  for (const pe_export& e : pe.exports) names.push_back(e.name.empty() ? by_ordinal(e.ordinal) : e.name);
  std::sort(names.begin(), names.end());
  // The expected list must itself be in sorted order, since it is compared with a sorted one.
  if (names != std::vector<std::string>{"ImportTable", "Linkage"})
    throw failure("exports " + (names.empty() ? std::string("nothing") : join(names)) +
                  "; a gauge module exports exactly Linkage and ImportTable");
  std::set<std::string> sections;
  for (const pe_export& e : pe.exports) {
    if (e.forwarder)
      throw failure(e.name + " is forwarded to " + e.forward_to + "; it must be the module's own data");
    const pe_section* s = pe.section_at(e.rva);
    if (!s) throw failure(e.name + " at " + hex(e.rva) + " lies in no section");
    if (s->executable() || s->code())
      throw failure(e.name + " lies in code (" + s->name + "); it is a data record");
    if (!s->writable())
      throw failure(e.name + " lies in read-only " + s->name + "; the panel system writes into it");
    // The names were checked above, so whatever is not Linkage here is ImportTable.
    std::uint32_t size = e.name == "Linkage" ? sizeof(LINKAGE) : sizeof(IMPORT_TABLE);
    // The record's end, measured from the section's start, must stay within the larger of the two
    // section sizes: raw size can be padded up for file alignment, and virtual size is the larger
    // where data is uninitialized. For example, a 16-byte record at offset 0xFF8 ends at 0x1008
    // and fails in a section of 0x1000 bytes.
    if (e.rva - s->rva + size > std::max(s->virtual_size, s->raw_size))
      throw failure(e.name + " runs past the end of " + s->name);
    sections.insert(s->name);
  }
  return "Linkage and ImportTable, data in writable " + join({sections.begin(), sections.end()});
}

// Goes through every imported DLL before it fails, so the message names all the foreign ones at
// once. A module without imports passes with "none".
std::string imports_check(context& c) {
  std::vector<std::string> found, foreign;
  for (const pe_import_dll& d : c.pe->imports) {
    std::vector<std::string> functions;
    for (const pe_import& f : d.functions)
      functions.push_back(f.name.empty() ? by_ordinal(f.ordinal) : f.name);
    found.push_back(d.dll + " (" + join(functions) + ")");
    // Only the imported name is lowered, so the entries of system_dlls must be written in lower
    // case with their extension. The message keeps the module's own spelling.
    if (std::none_of(std::begin(system_dlls), std::end(system_dlls),
                     [&](const char* s) { return lower(d.dll) == s; }))
      foreign.push_back(d.dll);
  }
  if (!foreign.empty())
    throw failure("imports from " + join(foreign) + ", not a Windows system DLL; a user's machine may "
                  "not have it (allowed: " + join({std::begin(system_dlls), std::end(system_dlls)}) + ")");
  return found.empty() ? "none" : join(found, "; ");
}

std::string relocations_check(context& c) {
  const pe_file& pe = *c.pe;
  const std::string why = "; several modules share one process, so each must load at any address";
  // Two separate ways to lack relocations: the header flag says they were removed, while the test
  // after it finds a missing directory or one without a single entry.
  if (pe.characteristics & PE_FILE_RELOCS_STRIPPED) throw failure("relocations stripped" + why);
  if (!pe.directories[PE_DIR_BASERELOC].present() || pe.relocations.entries == 0)
    throw failure("no base relocations" + why);
  return std::to_string(pe.relocations.entries) + " fixups in " + std::to_string(pe.relocations.blocks) +
         " blocks";
}

// Each string block that has a ProductName must match the name exactly, case included. A block
// without one is passed over, but at least one block must have it.
std::string version_check(context& c) {
  pe_version_info v = c.pe->version();
  std::vector<std::string> products;
  for (const auto& [block, strings] : v.strings) {
    auto it = strings.find("ProductName");
    if (it == strings.end()) continue;
    if (it->second != c.name)
      throw failure("version resource block " + block + " has ProductName \"" + it->second +
                    "\", expected the gauge name \"" + c.name + "\"");
    products.push_back(block);
  }
  if (products.empty()) throw failure("version resource has no ProductName");
  const std::uint16_t* f = v.file_version;
  return "ProductName " + c.name + " (" + join(products) + "), file version " + std::to_string(f[0]) + "." +
         std::to_string(f[1]) + "." + std::to_string(f[2]) + "." + std::to_string(f[3]);
}

// --- The records ------------------------------------------------------------------------------

std::string binds_check(context& c) {
  c.g = gauge::load(c.path);
  return "gauge " + c.g->name() + ", " + counted(element_tree(*c.g).size(), "element") + ", " +
         size_text(c.g->size());
}

// The first test comes before the walk because it concerns entries beyond the background, and the
// panel system is handed only the background.
std::string records_check(context& c) {
  const gauge& g = *c.g;
  if (g.header()->element_list[1])
    throw failure("the element list has more than one entry; the panel system is handed only the first, "
                  "the background, and every other element hangs from its child list");
  auto tree = element_tree(g);
  for (auto [e, depth] : tree)
    if (e->gauge_header != g.header())
      throw failure(element_text(g, e) + " names the gauge header at " +
                    hex(UINT32(uintptr_t(e->gauge_header))) + ", not its own gauge's");
  return counted(tree.size(), "element") + ", each naming its gauge's header";
}

// The update routine's service, in a table of the check's own: it counts the calls that reach
// the table ImportTable holds at the moment of the call.
int fresh_table_updates = 0;
void __stdcall fresh_table_update(ELEMENT_HEADER*) { ++fresh_table_updates; }

std::string positions_text(const std::vector<service>& positions) {
  std::vector<std::string> names;
  for (service p : positions) names.push_back(service_name(p));
  return names.empty() ? "nothing" : join(names);
}

// Runs the gauge's routines against a recording service table instead of the host's real services,
// first in life-cycle order, then once more for update with a different table. The arguments are
// compared after the kill step, from the copies that each step returned.
std::string life_cycle_check(context& c) {
  gauge& g = *c.g;
  GAUGEHDR* h = g.header();
  auto background = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(h->element_list[0]);
  auto bg = reinterpret_cast<uintptr_t>(background);
  recorder rec(g.size());
  // Install must read the image only after element_list_install has attached the recorder's.
  IMAGE decoy{0, {1, 1}};
  background->image = &decoy;
  // Clears the pointer on every way out, a thrown failure included. The decoy lives on this
  // function's stack, and the install check later uses the same background element.
  struct clear {
    ELEMENT_STATIC_IMAGE* e;
    ~clear() { e->image = nullptr; }
  } clearing{background};

  // One routine: the services it calls (key events aside), against the expected ones.
  auto step = [&](const std::string& routine, std::vector<service> expected, auto&& run) {
    // The recorder keeps the calls of all steps in one list, so the mark separates this routine's
    // calls from the earlier ones.
    size_t mark = rec.calls.size();
    g.call((routine + " routine").c_str(), run);
    std::vector<recorded_call> made;
    // Key events are left out of the comparison, so a routine may send any number of them at any
    // point.
    std::vector<service> positions;
    for (size_t i = mark; i < rec.calls.size(); ++i)
      if (rec.calls[i].position != service::trigger_key_event)
        made.push_back(rec.calls[i]), positions.push_back(rec.calls[i].position);
    // Tested before the order of calls, so that a call to an unprovided position is named as such
    // and not reported as a wrong sequence.
    if (!rec.trapped.empty())
      throw failure(routine + " routine called the service table at position " + hex(rec.trapped.front()) +
                    ", which the panel system does not provide");
    if (positions != expected)
      throw failure(routine + " routine called " + positions_text(positions) + "; expected " +
                    positions_text(expected));
    // Only services whose first argument is an element are tested here. The mouse services take a
    // rectangle list instead, which is compared after the kill step.
    for (const recorded_call& m : made)
      if (find_service(position(m.position))->first == service_argument::element && m.args[0] != bg)
        throw failure(routine + " routine handed " + service_name(m.position) +
                      " an element that is not the background (the element list's first entry)");
    return made;
  };

  const UINT32 handle = 0x5EED1234;  // any opaque value goes through unchanged
  using enum service;
  with_recorder(g, rec, [&] {
    step("query", {element_list_query}, [&] { h->query_routine(); });
    auto install = step("install", {element_list_install, mouse_list_install, mouse_list_register}, [&] { h->install_routine(handle); });
    step("initialize", {element_list_initialize}, [&] { h->initialize_routine(); });
    step("update", {element_list_update}, [&] { h->update_routine(); });
    // The phase must come through unchanged in all 32 bits. A routine that kept only the low byte
    // would pass 0, 1 and 7 but hand 0xFFFFFFFF on as 0xFF.
    for (UINT32 phase : {0u, 1u, 7u, 0xFFFFFFFFu}) {
      auto generate = step("generate", {element_list_generate}, [&] { h->generate_routine(phase); });
      if (generate[0].args[1] != phase)
        throw failure("generate routine handed phase " + hex(phase) + " on as " +
                      hex(UINT32(generate[0].args[1])));
    }
    step("draw", {element_list_plot}, [&] { h->draw_routine(); });
    auto kill = step("kill", {mouse_list_unregister, element_list_kill}, [&] { h->kill_routine(); });

    if (install[0].args[1] != handle)
      throw failure("install routine handed resource handle " + hex(handle) + " on as " +
                    hex(UINT32(install[0].args[1])));
    auto list = install[1].args[0], header = reinterpret_cast<uintptr_t>(h);
    // The address tells when the routine read the image pointer: the decoy's size point means
    // before element_list_install, the recorder's means after it. Any other address fails the next
    // test.
    if (install[1].args[2] == reinterpret_cast<uintptr_t>(&decoy.dim))
      throw failure(
          "install routine read the background's image record before element_list_install filled it in");
    if (install[1].args[2] != reinterpret_cast<uintptr_t>(&rec.image.dim))
      throw failure("install routine sized the mouse rectangle list by something other than the size point "
                    "of the image record that element_list_install attached");
    if (!g.image().contains(reinterpret_cast<const void*>(list), sizeof(MOUSERECT)))
      throw failure("install routine handed a mouse rectangle list outside the module");
    // Install, register and unregister must agree on both the list and the header, so that kill
    // takes back what install put in.
    for (const recorded_call* m : {&install[1], &install[2], &kill[0]})
      if (m->args[0] != list || m->args[1] != header)
        throw failure(service_name(m->position) +
                      " was not handed the same rectangle list and the gauge's own header");

    // The table's address must be read from ImportTable at every call, never kept.
    std::array<void*, service_table_slots> fresh;
    // Starts as a full copy, so that a call to any other service still reaches the recorder and
    // shows up in the count below.
    std::memcpy(fresh.data(), rec.table(), sizeof fresh);
    // A service's position is a byte offset into the table, and a slot is a 4-byte pointer:
    // position 0x10 would be slot 4.
    fresh[position(element_list_update) / 4] = reinterpret_cast<void*>(&fresh_table_update);
    panels_entry(g)->table = reinterpret_cast<PANELS*>(fresh.data());
    size_t before = rec.calls.size();
    fresh_table_updates = 0;
    // Called directly and not through step, which would expect the call in the recorder. Here the
    // fresh table must receive exactly one call and the recorder none.
    g.call("update", [&] { h->update_routine(); });
    if (fresh_table_updates != 1 || rec.calls.size() != before)
      throw failure("update routine called a service table it kept, not the one ImportTable holds now");
  });
  return "query, install, initialize, update, generate (4 phases), draw and kill call their services in "
         "order with the gauge's own records; the table is read at every call";
}

std::string bitmaps_check(context& c) {
  gauge& g = *c.g;
  std::map<ID, const ELEMENT_HEADER*> named;
  for (auto [e, depth] : element_tree(g))
    if (e->resource_id != -1) named.emplace(e->resource_id, e);
  std::vector<std::string> loaded;
  for (auto [id, e] : named) {
    try {
      loaded.push_back(hex(UINT32(id)) + " " + size_text(g.bitmap(id)->record.dim));
    } catch (const host_error& error) {
      throw failure(element_text(g, e) + ": " + error.what());
    }
  }
  return loaded.empty() ? "none named" : join(loaded);
}

std::string install_check(context& c) {
  // Leaves the gauge installed on purpose: the callbacks, mouse and reinstall checks need it in
  // that state.
  c.g->run(1);
  return "installed and drawn; " + counted(c.g->mouse_nodes().size(), "mouse rectangle");
}

// --- Sweeps -----------------------------------------------------------------------------------

using limits = std::numeric_limits<double>;
// Chosen around the places where conversions and digit counts change: 9.99 and 10, 359.999 and
// 360, and both sides of the 32-bit integer range. 2147483647 is the last value a signed int can
// hold, and 2147483648 is one too many. limits::min() is the smallest positive normal number, not
// the most negative one.
const double sweep_values[] = {
    0, 1, -1, 0.5, -0.5, 0.999999, 9.99, 10, 99.9, 359.999, 360, 999, 1000, 9999, 10000, -999,
    -1000, 32767, 65536, 2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
    1e10, -1e10, 1e300, -1e300, limits::max(), -limits::max(), limits::min(), limits::denorm_min(),
    limits::infinity(), -limits::infinity(), limits::quiet_NaN(), -limits::quiet_NaN(),
};

// A callback kept with its variable and a ready description, so that a failure can name the
// element and the role.
struct variable_callback {
  std::string what;
  MODULE_VAR_CB cb;
  MODULE_VAR* var;
};

// Tries each value in two ways: through a normal tick with all variables at that value, then by
// calling each callback directly. The tick exercises the drawing and text code that uses the
// results, while the direct call shows the returned number itself.
std::string callbacks_check(context& c) {
  gauge& g = *c.g;
  std::vector<variable_callback> callbacks;  // those called directly as well
  std::vector<MODULE_VAR*> vars;
  // Counts callbacks with no function to call directly. They are exercised only by the tick, but
  // still belong in the reported total.
  size_t with_tick_only = 0;
  for (auto [e, depth] : element_tree(g)) {
    element_sources own;
    find_element_kind(e->element_type)->sources(e, own);
    vars.insert(vars.end(), own.vars.begin(), own.vars.end());
    for (const element_callback& cb : own.callbacks)
      if (cb.cb) callbacks.push_back({element_text(g, e) + " " + cb.role, cb.cb, cb.var});
      else ++with_tick_only;
  }
  for (double v : sweep_values) {
    // Through the host: every variable at v, a tick; the string elements check their text
    // against the buffer's guard bytes.
    for (MODULE_VAR* var : vars) {
      // A variable with an ID gets its value through the host's variable store; one without an ID
      // has no entry there, so its record is written directly.
      if (var->id) g.vars().set(var->id, v);
      else var->var_value = v;
    }
    try {
      g.update(), g.generate(0), g.draw();
    } catch (const host_error& e) {
      throw failure("with every variable at " + number(v) + ": " + e.what());
    }
    // Directly, for the value each callback returns.
    for (const variable_callback& cb : callbacks) {
      // Written straight into the record, even for a variable with an ID, because the callback is
      // called here without a tick in between.
      cb.var->var_value = v;
      double result = 0;
      g.call(cb.what.c_str(), [&] { result = cb.cb(cb.var); });
      // Applies to NaN and infinite inputs too: the callback has to turn them into a finite
      // result.
      if (!std::isfinite(result))
        throw failure(cb.what + " returned " + number(result) + " for the value " + number(v) +
                      "; a callback's result must be a finite number");
    }
  }
  // The last value of the sweep is a NaN. Zeroing the variables and running one more tick keeps it
  // out of the checks that follow.
  for (MODULE_VAR* var : vars) {
    if (var->id) g.vars().set(var->id, 0);
    else var->var_value = 0;
  }
  g.run(1);
  return counted(callbacks.size() + with_tick_only, "callback") + " over " +
         std::to_string(std::size(sweep_values)) +
         " values (NaN, infinities, huge, negative): finite results, texts within their buffers";
}

// Three passes: each mouse function is called directly with extreme points and flags, each event
// rectangle is clicked at its centre, and then presses and drags go through the host's own
// dispatch over a grid.
std::string mouse_check(context& c) {
  gauge& g = *c.g;
  const std::vector<mouse_node> nodes = g.mouse_nodes();
  const FLAGS32 flag_sets[] = {MOUSE_LEFTDRAG, MOUSE_LEFTSINGLE, MOUSE_LEFTDRAG | MOUSE_LEFTSINGLE, 0, ~0u};
  // Marks where this check's key events begin, so the summary leaves out those sent earlier.
  size_t sent_before = g.sent().size(), functions = 0, events = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const MOUSERECT& r = *nodes[i].record;
    const PIXBOX& b = nodes[i].box;
    std::string what = "mouse rectangle " + std::to_string(i + 1) + " (" +
                       hex(UINT32(uintptr_t(&r) - uintptr_t(g.image().base))) + ")";
    if (r.mouse_function) {
      ++functions;
      // Points are relative to the rectangle's own box: the corners, the centre, just outside, far
      // outside and the integer limits. The summary below multiplies by a literal 10, which must
      // follow the length of this list.
      const PIXPOINT points[] = {
          {0, 0}, {b.width - 1, b.height - 1}, {b.width / 2, b.height / 2}, {-1, -1}, {b.width, b.height},
          {-100000, 100000}, {100000, -100000}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX},
          {INT32_MIN, INT32_MAX}};
      for (PIXPOINT p : points)
        for (FLAGS32 f : flag_sets) {
          try {
            g.call_mouse_function(r.mouse_function, p, f);
          } catch (const host_error& e) {
            throw failure(what + " mouse function at (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                          ") with flags " + hex(f) + ": " + e.what());
          }
        }
    }
    // A box with no width or height has no point inside it to click, so it is passed over.
    if (r.event_id && b.width > 0 && b.height > 0) {
      ++events;
      // Unlike the points above, this one is in the gauge's coordinates, hence the box's origin: x
      // 10 and width 5 give 10 + 2 = 12.
      PIXPOINT centre{b.x + b.width / 2, b.y + b.height / 2};
      size_t mark = g.sent().size();
      const MOUSERECT* acted = g.mouse(mouse_action::left_press, centre);
      g.mouse(mouse_action::left_release, centre);
      // Where rectangles overlap, another one may take the press, and this one's event is then not
      // expected. Otherwise press and release together must send exactly one event, and it must be
      // this rectangle's.
      if (acted == &r && (g.sent().size() != mark + 1 || g.sent().back().event != r.event_id))
        throw failure("a click on " + what + " did not send its event " + hex(r.event_id));
    }
  }
  // The dispatch, over the gauge and beyond its edges: a press at each point of a grid, a drag
  // far above and below it, a release.
  PIXPOINT s = g.size();
  for (int gy = -2; gy <= 10; ++gy)
    for (int gx = -2; gx <= 10; ++gx) {
      // Steps of an eighth of the size, from a quarter before the gauge to a quarter past it: a
      // width of 100 gives x from -25 to 125, and index 8 gives 100, the first column outside.
      PIXPOINT p{s.x * gx / 8, s.y * gy / 8};
      try {
        g.mouse(mouse_action::left_press, p);
        g.mouse(mouse_action::left_move, {p.x, -100000});
        g.mouse(mouse_action::left_move, {p.x, s.y + 100000});
        g.mouse(mouse_action::left_move, p);
        g.mouse(mouse_action::left_release, p);
      } catch (const host_error& e) {
        throw failure("a drag from (" + std::to_string(p.x) + ", " + std::to_string(p.y) + "): " + e.what());
      }
    }
  // A set, so each event is listed once and in ascending order however often it was sent.
  std::set<UINT32> sent;
  for (size_t i = sent_before; i < g.sent().size(); ++i) sent.insert(g.sent()[i].event);
  std::vector<std::string> names;
  for (UINT32 e : sent) names.push_back(hex(e));
  return counted(functions, "mouse function") + " over " + std::to_string(10 * std::size(flag_sets)) +
         " positions and flags, " + counted(events, "event rectangle") + ", drags over a 13 x 13 grid; "
         "key events sent: " + (names.empty() ? "none" : join(names));
}

// Takes the first frame after a fresh install as the reference and compares each later install
// with it, pixel by pixel. State that survives a kill and changes the picture shows up as a
// difference.
std::string reinstall_check(context& c) {
  gauge& g = *c.g;
  constexpr int rounds = 100;
  // The same variables for every install: the mouse check's key events have moved some.
  std::map<UINT32, double> vars = g.vars().all();
  for (auto& [id, v] : vars) g.vars().set(id, 0);
  g.kill();
  g.run(1);
  // Held by value, because the gauge's own frame changes with the kills and runs that follow.
  const canvas first = g.frame();
  // Counts from 2 because the reference was the first install. It ends at 101, which makes the 100
  // more that the detail reports.
  for (int i = 2; i <= rounds + 1; ++i) {
    g.kill();
    g.run(1);
    if (g.frame().pixels() != first.pixels()) {
      size_t differ = 0;
      // Counts only over the length both frames share. Frames of different size already count as
      // unequal in the test above.
      for (size_t k = 0; k < first.pixels().size() && k < g.frame().pixels().size(); ++k)
        differ += first.pixels()[k] != g.frame().pixels()[k];
      throw failure("installed for the " + std::to_string(i) + "th time, the gauge draws differently from " +
                    "its first install (" + std::to_string(differ) + " pixels differ): install or kill " +
                    "leaves something behind");
    }
  }
  g.kill();
  return std::to_string(rounds) + " more installs and kills; each draws the same as the first";
}

// A check may rely only on rows above it. Install must come before the three that need an
// installed gauge, and reinstall comes last because it ends with the gauge killed.
const check checks[] = {
    {"file", nothing, file_check},
    {"exports", file_read, exports_check},
    {"imports", file_read, imports_check},
    {"relocations", file_read, relocations_check},
    {"version", file_read, version_check},
    {"binds", nothing, binds_check},
    {"records", bound, records_check},
    {"life cycle", bound, life_cycle_check},
    {"bitmaps", bound, bitmaps_check},
    {"install", bound, install_check},
    {"callbacks", installed, callbacks_check},
    {"mouse", installed, mouse_check},
    {"reinstall", installed, reinstall_check},
};

// Returns the reason a check cannot run, or an empty string if it can. A stopped gauge is tested
// first, since it is still present and would otherwise count as bound.
std::string unmet(const context& c, need n) {
  if (n >= bound && c.g && c.g->stopped()) return "not run: the gauge was stopped by a fault in its code";
  switch (n) {
    case nothing: return "";
    case file_read: return c.pe ? "" : "needs the file read (see file)";
    case bound: return c.g ? "" : "needs the module bound (see binds)";
    case installed: return c.g && c.g->installed() ? "" : "needs the gauge installed (see install)";
  }
  return "";
}

// A fault that the host's guard of module code does not take (one in the host itself) ends the
// child with a line naming it, instead of the system's crash handling.
FILE* child_out = stdout;
// Exits at once, so no "done" line follows and the parent knows the run was cut short. The flush
// has to come first, because ExitProcess does not flush the C library's buffers.
LONG WINAPI report_fault(EXCEPTION_POINTERS* p) {
  std::fprintf(child_out, "crash\texception 0x%08lX at 0x%08X\n", p->ExceptionRecord->ExceptionCode,
               unsigned(uintptr_t(p->ExceptionRecord->ExceptionAddress)));
  std::fflush(child_out);
  ExitProcess(3);
}

// Flushes after each line: if the module then crashes or hangs, the "begin" line has already left
// the process and tells the parent where it happened. The detail is taken by value so it can be
// altered here.
void line(FILE* out, const char* kind, const std::string& name, std::string detail) {
  for (char& c : detail)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';  // one line, tab-separated
  std::fprintf(out, "%s\t%s\t%s\n", kind, name.c_str(), detail.c_str());
  std::fflush(out);
}

// Keeps a path with spaces together as one argument on the child's command line.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// A skip alone does not fail a module. When the file cannot be read or the gauge not bound, the
// file or binds check has already failed for it.
bool module_report::passed() const {
  return std::none_of(checks.begin(), checks.end(),
                      [](const check_result& c) { return c.status == check_result::fail; });
}

std::vector<std::string> validation_checks() {
  std::vector<std::string> names;
  for (const check& k : checks) names.push_back(k.name);
  return names;
}

void validate_here(const std::string& module, FILE* out) {
  child_out = out;
  // Turns off the system's error dialogs, which would otherwise wait for a user and make a crash
  // or a missing DLL look like a hang.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(report_fault);
  context c{module, file_stem(module)};
  for (const check& k : checks) {
    std::string missing = unmet(c, k.needs);
    if (!missing.empty()) {
      line(out, "skip", k.name, missing);
      continue;
    }
    line(out, "begin", k.name, "");
    // Any standard exception becomes a failed check, not only the failure type, so an error thrown
    // by the host's own parts is reported too and the next check still gets its turn.
    try {
      line(out, "pass", k.name, k.run(c));
    } catch (const std::exception& e) {
      line(out, "fail", k.name, e.what());
    }
  }
  line(out, "done", "", "");
}

module_report validate_in_child(const std::string& panelhost, const std::string& module,
                                unsigned timeout_ms) {
  process_result child = run_process(quoted(panelhost) + " validate --child " + quoted(module), timeout_ms);
  const bool hung = child.timed_out;
  const unsigned long exit_code = child.exit_code;

  std::map<std::string, check_result> results;
  std::string open, crash;
  std::vector<std::string> other;  // what else the child printed, such as the host's messages
  bool done = false;
  // Error output is appended after standard output, so the last entry of other is the last error
  // message if there was one. That entry is what the exit-code text quotes.
  for (std::string l : split(child.out + child.err, '\n')) {
    // The child's text-mode output ends its lines with CR and LF on Windows.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    std::vector<std::string> f = split(l, '\t');
    const std::string& kind = f[0];
    if (f.size() >= 2 && kind == "begin") open = f[1];
    else if (f.size() >= 2 && kind == "crash") crash = f[1];
    else if (f.size() >= 2 && kind == "done") done = true;
    else if (f.size() >= 3 && (kind == "pass" || kind == "fail" || kind == "skip")) {
      auto status = kind == "pass"   ? check_result::pass
                    : kind == "fail" ? check_result::fail
                                     : check_result::skip;
      results[f[1]] = {f[1], status, f[2]};
      // A check is open from its "begin" line until its result arrives. One still open at the end
      // is the check the child stopped in.
      if (f[1] == open) open.clear();
    } else if (!l.empty()) other.push_back(l);
  }
  // A child that stopped inside a check fails that check; the rest did not run.
  std::string stopped;
  if (!done) {
    // The time limit is considered first, then a reported crash, and the bare exit code only if
    // neither explains the end.
    std::string why = hung ? "did not finish within " + number(timeout_ms / 1000.0) + " s: the module hangs"
                      : !crash.empty() ? "the check process crashed: " + crash
                                       : "the check process ended with exit code " + hex(UINT32(exit_code)) +
                                             (other.empty() ? "" : ": " + other.back());
    if (open.empty())  // between checks: the first one not reported
      for (const check& k : checks)
        if (!results.count(k.name)) {
          open = k.name;
          break;
        }
    if (!open.empty()) results[open] = {open, check_result::fail, why};
    stopped = "not run: the check process stopped in \"" + open + "\"";
  }
  module_report report{module};
  // Built from the table and not from the lines received, so the report has every check in its
  // running order, with a skip for those the child never reached.
  for (const check& k : checks)
    report.checks.push_back(results.count(k.name) ? results[k.name]
                                                  : check_result{k.name, check_result::skip, stopped});
  return report;
}

std::string report_text(const module_report& report, bool only_failed) {
  std::string out = report.module + "\n";
  // Indexed by the status values, pass 0, fail 1, skip 2. Counting comes before the only_failed
  // filter, so the totals cover the hidden checks as well.
  int counts[3] = {};
  for (const check_result& c : report.checks) {
    ++counts[c.status];
    if (only_failed && c.status != check_result::fail) continue;
    const char* status = c.status == check_result::pass   ? "pass"
                         : c.status == check_result::fail ? "FAIL"
                                                          : "skip";
    char head[64];
    // The name column is 12 wide, and the longest name in the table, "relocations", has 11
    // letters. The detail can be long, so it is added outside this fixed buffer.
    std::snprintf(head, sizeof head, "  %s  %-12s ", status, c.name.c_str());
    out += head + c.detail + "\n";
  }
  out += "  " + std::to_string(counts[check_result::pass]) + " passed, " +
         std::to_string(counts[check_result::fail]) + " failed, " +
         std::to_string(counts[check_result::skip]) + " skipped\n";
  return out;
}

// Reads all options before it starts any child, so an option placed after the modules still
// applies to them. Modules run one after another, and the result is 1 if at least one failed,
// otherwise 0.
int validate_command(const args& a) {
  std::vector<std::string> modules;
  bool only_failed = false;
  double timeout = 60;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& o = a[i];
    if (o == "--child" && i + 1 < a.size()) {  // the child's side, for one module
      validate_here(a[i + 1], stdout);
      // Returns 0 even when checks failed: the parent takes the outcome from the lines, and uses
      // the exit code only for a child that never wrote "done".
      return 0;
    }
    if (o == "--only-failed") only_failed = true;
    else if (o == "--timeout") {
      char* end = nullptr;
      timeout = i + 1 < a.size() ? std::strtod(a[++i].c_str(), &end) : 0;
      // end stays null when no value follows the option, and *end is nonzero for trailing text
      // such as "60s". Writing the range as a negated test also rejects NaN. The upper limit of
      // 3600 gives 3,600,000 ms, which fits an unsigned.
      if (!end || *end || !(timeout >= 1 && timeout <= 3600))
        throw usage_error("--timeout: expected 1 to 3600 seconds");
    } else if (!o.empty() && o[0] == '-') throw usage_error("unknown option " + o);
    else modules.push_back(o);
  }
  if (modules.empty()) throw usage_error("no module given");
  char self[MAX_PATH];
  // A null module handle asks for the path of the running program, which is started again as the
  // child.
  if (!GetModuleFileNameA(nullptr, self, sizeof self)) throw host_error("cannot find panelhost's own path");
  size_t failed = 0;
  for (const std::string& m : modules) {
    module_report r = validate_in_child(self, m, unsigned(timeout * 1000));
    failed += !r.passed();
    std::string text = report_text(r, only_failed);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  if (modules.size() > 1)
    std::printf("%zu modules: %zu passed, %zu failed\n", modules.size(), modules.size() - failed, failed);
  return failed ? 1 : 0;
}

}  // namespace panelhost
