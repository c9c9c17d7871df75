// Checks of binding, the records, the life cycle's service calls, the bitmaps and install.
#include "validate/checks.h"

#include <array>
#include <cstring>
#include <map>

#include "host/recorder.h"
#include "host/routines.h"
#include "inspect/inspect.h"
#include "model/model.h"
#include "util/text.h"

namespace panelhost::validation {

// With no gauge named, a table of several gauges none named like the file is checked from its
// first; validate checks the others each in a process of its own.
std::string binds_check(context& c) {
  // Only several_gauges is handled here. Any other error from the load leaves this function, and
  // c.g is assigned only when a load has succeeded. The later checks dereference c.g without
  // testing it, so this one has to come before them.
  try {
    c.g = gauge::load(c.path, c.name);
  } catch (const several_gauges& e) {
    c.g = gauge::load(c.path, e.names.front());
  }
  return "gauge " + c.g->name() + ", " + counted(element_tree(*c.g).size(), "element") + ", " +
         size_text(c.g->size()) + not_checked(*c.g);
}

// The layouts other than ours the records are read under, and why (files/record_layout.h); a
// module whose records of a kind can be read under no layout, or several, fails here.
std::string layouts_read(const gauge& g) {
  const layout_reading& r = g.record_reading();
  if (!r.refusal.empty()) throw failure(r.refusal);
  std::string out;
  for (const layout_reading::kind& k : r.kinds)
    if (std::string read = layout_text(k.element_type, r.layout); read != "our layout")
      out += "; its " + std::string(element_type_name(k.element_type)) + " records read under " + read +
             (k.pinned ? ", as --layout sets it" : ", the one layout they fit");
  return out;
}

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
  return counted(tree.size(), "element") + ", each naming its gauge's header" + layouts_read(g) + not_checked(g);
}

namespace {

// The update routine's service, in a table of the check's own: it counts the calls that reach
// the table ImportTable holds at the moment of the call.
int fresh_table_updates = 0;
// It must keep the calling convention and single argument of the service it replaces: a __stdcall
// callee removes its own arguments, so a different signature would unbalance the caller's stack.
void __stdcall fresh_table_update(ELEMENT_HEADER*) { ++fresh_table_updates; }

std::string positions_text(const std::vector<service>& positions) {
  std::vector<std::string> names;
  for (service p : positions) names.push_back(service_name(p));
  return names.empty() ? "nothing" : join(names);
}

// The life cycle under a recording table: each routine's calls against the expected ones.
struct life_cycle {
  gauge& g;
  // The members below are initialised in order of declaration, and background reads h, which reads
  // g. Moving one above what it reads would use an uninitialised pointer or reference.
  GAUGEHDR* h = g.header();
  ELEMENT_STATIC_IMAGE* background = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(h->element_list[0]);
  recorder rec{g.size()};
  IMAGE decoy{0, {1, 1}};  // install must read the image only after element_list_install attached one

  // One routine: the services it calls (key events aside), against the expected ones.
  template <class F> std::vector<recorded_call> step(const std::string& routine, std::vector<service> expected, F&& run) {
    // rec.calls keeps growing over the whole life cycle, so the length before the call marks where
    // this routine's own calls begin.
    size_t mark = rec.calls.size();
    g.call((routine + " routine").c_str(), run);
    std::vector<recorded_call> made;
    std::vector<service> positions;
    for (size_t i = mark; i < rec.calls.size(); ++i)
      if (rec.calls[i].position != service::trigger_key_event)
        made.push_back(rec.calls[i]), positions.push_back(rec.calls[i].position);
    // This is tested before the comparison, so that a call at a position outside the services is
    // reported as such rather than as a puzzling difference between two lists.
    if (!rec.trapped.empty())
      throw failure(routine + " routine called the service table at position " + hex(rec.trapped.front()) +
                    ", which the panel system does not provide");
    // The comparison is exact: a missing call, an extra one, a repeat or a changed order all fail.
    // Key events were left out above, so a routine may send them at any point.
    if (positions != expected)
      throw failure(routine + " routine called " + positions_text(positions) + "; expected " +
                    positions_text(expected));
    // The services differ in what their first argument is, so only those that take an element are
    // compared with the background. The arguments of the mouse list services are left to
    // mouse_list_arguments.
    for (const recorded_call& m : made)
      if (find_service(position(m.position))->first == service_argument::element &&
          m.args[0] != reinterpret_cast<uintptr_t>(background))
        throw failure(routine + " routine handed " + service_name(m.position) +
                      " an element that is not the background (the element list's first entry)");
    // By now the calls match expected in number and order. That is why routines() can index
    // generate[0], and mouse_list_arguments can index install[2] and kill[0], without testing the
    // size.
    return made;
  }

  void routines() {
    const UINT32 handle = 0x5EED1234;  // any opaque value goes through unchanged
    using enum service;
    step(name_of(routine::query), {element_list_query}, [&] { h->query_routine(); });
    auto install = step(name_of(routine::install), {element_list_install, mouse_list_install, mouse_list_register},
                        [&] { h->install_routine(handle); });
    step(name_of(routine::initialize), {element_list_initialize}, [&] { h->initialize_routine(); });
    step(name_of(routine::update), {element_list_update}, [&] { h->update_routine(); });
    for (UINT32 phase : {0u, 1u, 7u, 0xFFFFFFFFu}) {
      auto generate = step(name_of(routine::generate), {element_list_generate}, [&] { h->generate_routine(phase); });
      if (generate[0].args[1] != phase)
        throw failure("generate routine handed phase " + hex(phase) + " on as " + hex(UINT32(generate[0].args[1])));
    }
    step(name_of(routine::draw), {element_list_plot}, [&] { h->draw_routine(); });
    auto kill = step(name_of(routine::kill), {mouse_list_unregister, element_list_kill}, [&] { h->kill_routine(); });
    if (install[0].args[1] != handle)
      throw failure("install routine handed resource handle " + hex(handle) + " on as " +
                    hex(UINT32(install[0].args[1])));
    mouse_list_arguments(install, kill);
  }

  void mouse_list_arguments(const std::vector<recorded_call>& install, const std::vector<recorded_call>& kill) {
    auto list = install[1].args[0], header = reinterpret_cast<uintptr_t>(h);
    // The background pointed at the decoy when install began. Its size point can therefore turn up
    // here only if the routine took the image pointer before its first service call replaced it.
    // This case is tested ahead of the general one below to give the more exact message.
    if (install[1].args[2] == reinterpret_cast<uintptr_t>(&decoy.dim))
      throw failure("install routine read the background's image record before element_list_install filled it in");
    if (install[1].args[2] != reinterpret_cast<uintptr_t>(&rec.image.dim))
      throw failure("install routine sized the mouse rectangle list by something other than the size point "
                    "of the image record that element_list_install attached");
    // Only the first record is tested for lying inside the module; the length of the list is not
    // examined here.
    if (!g.image().contains(reinterpret_cast<const void*>(list), sizeof(MOUSERECT)))
      throw failure("install routine handed a mouse rectangle list outside the module");
    // Installing, registering and unregistering must agree on both values, since the list and
    // header given to kill's service have to be those given at install.
    for (const recorded_call* m : {&install[1], &install[2], &kill[0]})
      if (m->args[0] != list || m->args[1] != header)
        throw failure(service_name(m->position) + " was not handed the same rectangle list and the gauge's own header");
  }

  // The table's address must be read from ImportTable at every call, never kept.
  void table_read_at_every_call() {
    std::array<void*, service_table_slots> fresh;
    std::memcpy(fresh.data(), rec.table(), sizeof fresh);
    fresh[position(service::element_list_update) / 4] = reinterpret_cast<void*>(&fresh_table_update);
    panels_entry(g)->table = reinterpret_cast<PANELS*>(fresh.data());
    size_t before = rec.calls.size();
    fresh_table_updates = 0;
    g.call(name_of(routine::update), [&] { h->update_routine(); });
    if (fresh_table_updates != 1 || rec.calls.size() != before)
      throw failure("update routine called a service table it kept, not the one ImportTable holds now");
  }
};

}  // namespace

std::string life_cycle_check(context& c) {
  life_cycle l{*c.g};
  // The decoy must be in place before the install routine runs, or reading the image too early
  // could not be told from reading it in time.
  l.background->image = &l.decoy;
  // The image pointer lies in the module's record and would outlast the decoy and the recorder,
  // which are local to this check. The destructor clears it even when a step throws, and since it
  // is declared after l it runs while l still exists.
  struct clear {
    ELEMENT_STATIC_IMAGE* e;
    ~clear() { e->image = nullptr; }
  } clearing{l.background};
  // The table test comes last because it points ImportTable away from the recorder's own table, on
  // which the steps in routines() depend.
  with_recorder(*c.g, l.rec, [&] {
    l.routines();
    l.table_read_at_every_call();
  });
  return "query, install, initialize, update, generate (4 phases), draw and kill call their services in "
         "order with the gauge's own records; the table is read at every call";
}

std::string bitmaps_check(context& c) {
  gauge& g = *c.g;
  std::map<ID, std::string> named;  // each bitmap, and the first element that names it
  for (auto [e, depth] : element_tree(g))
    for (const named_bitmap& n : element_bitmaps(e))
      named.emplace(n.id, element_text(g, e) + (n.images > 1 ? " image " + std::to_string(n.image) + " of " +
                                                                   std::to_string(n.images)
                                                             : ""));
  std::vector<std::string> loaded;
  for (const auto& [id, who] : named) {
    try {
      loaded.push_back(hex(UINT32(id)) + " " + size_text(g.bitmap(id)->record.dim));
    } catch (const host_error& error) {
      throw failure(who + ": " + error.what());
    }
  }
  return (loaded.empty() ? "none named" : join(loaded)) + not_checked(g, "the bitmaps");
}

std::string install_check(context& c) {
  // The run has to come first: the mouse nodes and the variables read, both reported below, are
  // taken from the gauge after it.
  c.g->run(1);
  std::vector<std::string> read;
  for (UINT32 id : c.g->variables_read()) read.push_back(model().variable_label(id));
  return "installed and drawn; " + counted(c.g->mouse_nodes().size(), "mouse rectangle") +
         "; token variables read: " + (read.empty() ? "none" : join(read));
}

}  // namespace panelhost::validation
