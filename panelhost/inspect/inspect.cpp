// panelhost inspect. gauge::load loads the module and checks what the host relies on (Linkage,
// ImportTable, the gauge header, the element tree's pointers and lists); it binds the service
// table but installs nothing. The records are then read through their pointers, each checked
// inside the module before it is followed; a part that cannot be read is shown as such. The
// mouse rectangle list is named by no record: it is what the install routine hands to
// mouse_list_install, so the install and kill routines run once under a recording service
// table, where nothing of the host is installed. The file's own parts come from pe_file.
#include "inspect/inspect.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "files/bitmap_file.h"
#include "files/record_fields.h"
#include "host/routines.h"
#include "model/model.h"
#include "util/text.h"

namespace panelhost {
namespace {

// In this file the limit caps the entry count in gauge_part: a list whose first 64 pointers are
// all non-null is reported as 64 entries.
constexpr size_t max_entries = 64;  // of the element list, ImportTable, Linkage's gauge table

// Bits of an element's image_flags that have names. element writes the raw word beside the names,
// so a bit missing from this table can still be seen in the number.
const flag_name image_flag_names[] = {
    {IMAGE_USE_TRANSPARENCY, "IMAGE_USE_TRANSPARENCY"},
    {IMAGE_USE_ERASE, "IMAGE_USE_ERASE"},
    {IMAGE_USE_BRIGHT, "IMAGE_USE_BRIGHT"},
    {IMAGE_USE_LUMINOUS, "IMAGE_USE_LUMINOUS"},
};
const flag_name mouse_flag_names[] = {
    {MOUSE_LEFTDRAG, "MOUSE_LEFTDRAG"},
    {MOUSE_LEFTSINGLE, "MOUSE_LEFTSINGLE"},
};

json element(const gauge& g, ELEMENT_HEADER* e) {
  const module_image& m = g.image();
  json j;
  j["rva"] = address(m, e);
  j["type"] = e->element_type;
  j["type_name"] = element_type_name(e->element_type);
  j["resource_id"] = e->resource_id;
  j["position"] = point(e->position);
  j["previous_position"] = point(e->previous_position);
  j["offset"] = point(e->offset);
  j["gauge_header_rva"] = address(m, e->gauge_header);
  j["previous_element_rva"] = address(m, e->previous_element);
  json failures = json::array();
  for (const FAILURE_RECORD* f = e->failure_records; f && (f->failure_key || f->failure_action); ++f)
    failures.push_back({{"key", f->failure_key}, {"action", f->failure_action}});
  j["failure_records"] = failures;
  j["image_flags"] = e->image_flags;
  j["image_flags_names"] = flag_names(e->image_flags, image_flag_names);
  j["special_instrumentation_flags"] = e->special_instrumentation_flags;
  j["reserved"] = e->reserved;
  // A kind the host does not know: its common header alone, and its children.
  const RECORD_LAYOUT& layout = g.layout();
  if (!find_element_kind(e->element_type)) j["body"] = "not known to this host";
  else if (!m.contains(e, record_end(e->element_type, layout))) j["body"] = "unreadable: runs past the end of the module";
  else find_element_kind(e->element_type)->describe(j, m, layout, e);
  if (e->child_list) {
    json children = json::array();
    for (ELEMENT_HEADER** c = e->child_list; *c; ++c) children.push_back(element(g, *c));
    j["children"] = children;
  }
  return j;
}

// Describes one record together with the box that read_mouse_list worked out for it. "box" is what
// the record itself says and "gauge_box" is the node's; count_parts takes an object with a
// "gauge_box" key for a mouse rectangle, so that key must stay.
json mouse_rectangle(const module_image& m, const mouse_node& node) {
  const MOUSERECT& r = *node.record;
  json j;
  j["rva"] = address(m, &r);
  j["type"] = r.rect_type;
  // Any type other than MOUSE_RECT_PARENT is labelled a child; the raw number stands in "type".
  j["type_name"] = r.rect_type == MOUSE_RECT_PARENT ? "parent" : "child";
  j["box"] = box(r.box);
  j["gauge_box"] = box(node.box);
  j["cursor"] = r.cursor;
  // A cursor without a name here gets null, which the text output leaves out, showing the number
  // alone.
  j["cursor_name"] = r.cursor == CURSOR_NONE ? json("CURSOR_NONE")
                     : r.cursor == CURSOR_HAND ? json("CURSOR_HAND") : json(nullptr);
  j["help_id"] = r.help_id;
  j["mouse_flags"] = r.mouse_flags;
  j["mouse_flags_names"] = flag_names(r.mouse_flags, mouse_flag_names);
  j["event_id"] = r.event_id;
  j["mouse_function_rva"] = address(m, r.mouse_function);
  j["function_data"] = r.function_data;
  return j;
}

// The key events each mouse function sends: it is called at its rectangle's corners and centre
// with the rectangle's own mouse flags, while the gauge is installed under the recording table,
// and what reaches trigger_key_event is kept. No model says which function sends what, and the
// module's code is the one that decides, so it is asked. A function that faults or hangs stops
// the gauge: its events, and those of the functions after it, are not known.
using function_events = std::map<const MOUSERECT*, json>;

// Fills `out` by record. A rectangle without a function gets no entry, one that ran gets an array
// of event ids (empty if it sent none), and one whose events are not known gets a string with the
// reason. count_parts and name_numbers tell the last two apart by the JSON type.
void call_mouse_functions(gauge& g, const std::vector<mouse_node>& nodes, recorder& rec, function_events& out) {
  std::string stopped;
  for (const mouse_node& n : nodes) {
    const MOUSERECT& r = *n.record;
    if (!r.mouse_function) continue;
    // Once one function has stopped the gauge no further module code is called; each remaining
    // function is given the same reason.
    if (!stopped.empty()) {
      out[&r] = "not known: " + stopped;
      continue;
    }
    const PIXBOX& b = n.box;
    // The points count from the box's own corner, not from its place in the gauge, and the far
    // edges are the last pixels inside. A 40 x 20 box is tried at (20, 10), (0, 0), (39, 0), (0,
    // 19) and (39, 19).
    const PIXPOINT points[] = {{b.width / 2, b.height / 2}, {0, 0}, {b.width - 1, 0}, {0, b.height - 1},
                               {b.width - 1, b.height - 1}};
    std::vector<UINT32> sent;
    // The recorder already holds the calls of the install routine and of earlier mouse functions;
    // those from this index on belong to the current function.
    size_t mark = rec.calls.size();
    try {
      for (PIXPOINT p : points) g.call_mouse_function(r.mouse_function, p, r.mouse_flags);
    } catch (const module_stopped& e) {
      // Events sent before the stop stay in the recorder but are not reported, since a partial
      // list would look like a complete one.
      stopped = "the gauge was stopped: " + std::string(e.what());
      out[&r] = "not known: " + stopped;
      continue;
    }
    // The event id is the first argument of trigger_key_event. Ids are kept in the order first
    // sent and once each, so a function that sends the same event at all five points gives one id.
    for (size_t i = mark; i < rec.calls.size(); ++i)
      if (rec.calls[i].position == service::trigger_key_event &&
          std::find(sent.begin(), sent.end(), UINT32(rec.calls[i].args[0])) == sent.end())
        sent.push_back(UINT32(rec.calls[i].args[0]));
    out[&r] = sent;
  }
}

// Turns the flat node list back into a tree. Each node holds the index of its parent, so a call
// picks the nodes whose parent is the given index and then looks for the children of each; -1
// picks the outermost ones. Siblings keep their order in the list.
json mouse_children(const module_image& m, const std::vector<mouse_node>& nodes, int parent, function_events& events) {
  json out = json::array();
  for (int i = 0; i < int(nodes.size()); ++i) {
    if (nodes[i].parent != parent) continue;
    json j = mouse_rectangle(m, nodes[i]);
    // The count test comes first because operator[] on the map would insert a null entry for a
    // rectangle without a function, and that null would then appear in the document.
    if (events.count(nodes[i].record)) j["events_sent_when_called"] = events[nodes[i].record];
    json children = mouse_children(m, nodes, i, events);
    if (!children.empty()) j["children"] = children;
    out.push_back(j);
  }
  return out;
}

// The list the install routine hands over, read as the host reads it at install.
json mouse_rectangles(gauge& g) {
  // These three are filled while the gauge is installed and turned into JSON after the kill
  // routine has run, so they must live outside the callback.
  std::vector<mouse_node> nodes;
  std::string unreadable;
  function_events events;
  // The callback runs between install and kill. It has to return early on a null list, because
  // installed_mouse_list calls it in that case too.
  const MOUSERECT* list = installed_mouse_list(g, [&](const MOUSERECT* list, recorder& rec) {
    if (!list) return;
    try {
      nodes = read_mouse_list(g.image(), list, g.size());
    } catch (const host_error& e) {
      unreadable = e.what();
      return;
    }
    call_mouse_functions(g, nodes, rec, events);
  });
  if (!list) return "none: the install routine hands no list to mouse_list_install";
  json j;
  j["list_rva"] = address(g.image(), list);
  j["size"] = point(g.size());
  // When read_mouse_list throws, `nodes` is still empty and no mouse function has been called, so
  // the reason takes the place of the tree.
  j["tree"] = unreadable.empty() ? mouse_children(g.image(), nodes, -1, events) : json("unreadable: " + unreadable);
  return j;
}

json gauge_part(gauge& g) {
  const module_image& m = g.image();
  GAUGEHDR* h = g.header();
  json j;
  j["rva"] = address(m, h);
  j["header_version"] = h->header_version;
  j["name"] = g.name();
  j["element_list_rva"] = address(m, h->element_list);
  size_t entries = 0;
  for (; entries < max_entries; ++entries) {
    m.require(h->element_list + entries, sizeof(ELEMENT_HEADER*), "element list");
    if (!h->element_list[entries]) break;
  }
  j["element_list_entries"] = entries;
  json& routines = j["routines"] = json::object();
  for (const routine_row& r : routine_rows) routines[std::string(r.name) + "_rva"] = address(m, routine_address(h, r.id));
  j["reserved"] = h->reserved;
  j["size_mm"] = h->size_mm;  // the panel system's words after it are not read: a module may leave them out
  j["size"] = point(g.size());
  j["elements"] = json::array({element(g, h->element_list[0])});
  j["mouse_rectangles"] = mouse_rectangles(g);
  return j;
}

// Reads the exported Linkage record in the loaded module. The pointer is used without a null test
// because gauge::load accepts a module only after checking this export.
json linkage_part(const gauge& g) {
  const module_image& m = g.image();
  auto l = reinterpret_cast<const LINKAGE*>(GetProcAddress(g.handle(), "Linkage"));
  json j;
  j["rva"] = address(m, l);
  j["module_identifier"] = l->module_identifier;
  j["module_init_rva"] = address(m, l->module_init);
  j["module_deinit_rva"] = address(m, l->module_deinit);
  j["reserved"] = {l->reserved[0], l->reserved[1], l->reserved[2]};
  // gauge::load has checked every entry up to the end, their headers and names.
  json gauges = json::array();
  // Walks to the null that ends the table and lists each gauge of the module, not just the one
  // that was loaded.
  for (GAUGEHDR* const* h = l->gauge_table; *h; ++h)
    gauges.push_back(
        {{"header_rva", address(m, *h)}, {"name", m.string_at((*h)->gauge_name, 256, "gauge name")}});
  j["gauge_table"] = gauges;
  return j;
}

// Lists the service tables the module asks for. The identifier decides the name; one that is
// neither the panel table nor the end mark gets null.
json import_table_part(const gauge& g) {
  auto t = reinterpret_cast<const IMPORT_ENTRY*>(GetProcAddress(g.handle(), "ImportTable"));
  json entries = json::array();
  // The loop has no condition because the end entry is listed too: the test for identifier 0 comes
  // after the push. A table with one import therefore shows two rows.
  for (const IMPORT_ENTRY* e = t;; ++e) {  // checked up to its end by gauge::load
    entries.push_back({{"identifier", e->identifier},
                       {"identifier_name", e->identifier == IMPORT_PANELS ? json("panel service table")
                                           : e->identifier == 0           ? json("end of the table")
                                                                          : json(nullptr)}});
    if (e->identifier == 0) break;
  }
  return {{"rva", address(g.image(), t)}, {"entries", entries}};
}

std::string version_text(const pe_version_number& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor);
}
std::string version_text(const std::uint16_t (&v)[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

// Describes the file on disk, from the parsed headers and not from the loaded image, so image_base
// is the preferred address and not the one the module was loaded at.
json file_part(const std::string& path, const pe_file& pe) {
  json j;
  j["path"] = path;
  j["machine"] = pe.is_i386() ? json("i386") : json(hex(pe.machine));
  j["dll"] = pe.is_dll();
  // The header flag says that relocations were removed, so it is inverted here.
  j["relocatable"] = !(pe.characteristics & PE_FILE_RELOCS_STRIPPED);
  j["characteristics"] = pe.characteristics;
  j["image_base"] = pe.image_base;
  j["size_of_image"] = pe.size_of_image;
  j["entry_point_rva"] = pe.entry_point;
  j["linker_version"] = version_text(pe.linker_version);
  j["os_version"] = version_text(pe.os_version);
  j["subsystem_version"] = version_text(pe.subsystem_version);
  j["subsystem"] = pe.subsystem;
  j["subsystem_name"] = pe.subsystem == PE_SUBSYSTEM_WINDOWS_GUI ? json("Windows GUI") : json(nullptr);
  j["timestamp"] = pe.timestamp;
  json sections = json::array();
  for (const pe_section& s : pe.sections) {
    // Three fixed places, with a dash for a missing right: a section that can be read and executed
    // but not written shows "r-x".
    std::string access = std::string(s.has(pe_section::READ) ? "r" : "-") + (s.writable() ? "w" : "-") +
                         (s.executable() ? "x" : "-");
    sections.push_back({{"name", s.name}, {"rva", s.rva}, {"virtual_size", s.virtual_size},
                        {"raw_size", s.raw_size}, {"access", access}});
  }
  j["sections"] = sections;
  j["relocations"] = {{"blocks", pe.relocations.blocks}, {"fixups", pe.relocations.entries}};
  return j;
}

json bitmaps_part(const pe_file& pe, const gauge& g) {
  json out = json::array();
  for (const pe_resource& r : pe.resources) {
    if (!r.type.is(PE_RT_BITMAP)) continue;
    json b;
    b["id"] = r.name.named ? json(r.name.name) : json(r.name.id);
    b["language"] = r.language;
    try {
      pe_bitmap bitmap = pe_bitmap::parse(r.data);
      b["width"] = bitmap.width;
      b["height"] = bitmap.height;
      b["bits_per_pixel"] = bitmap.bits_per_pixel;
      b["compression"] = bitmap.compression;
      b["palette_entries"] = bitmap.palette.size();
      if (bitmap.bits_per_pixel == 8 && bitmap.compression == 0) {
        size_t transparent = 0;
        for (std::uint8_t i : bitmap.indexes) transparent += bitmap.palette.at(i) == pe_rgb{};
        b["transparent_pixels"] = transparent;
      }
    } catch (const std::exception& e) {
      b["unreadable"] = e.what();
    }
    json named_by = json::array();
    if (!r.name.named)
      for (auto [e, depth] : element_tree(g)) {
        std::string who = std::string(element_type_name(e->element_type)) + " at " +
                          hex(UINT32(uintptr_t(e) - uintptr_t(g.image().base)));
        // A kind this host does not know names the bitmap of its header, if any.
        std::vector<named_bitmap> named = find_element_kind(e->element_type) ? element_bitmaps(e)
                                                                               : std::vector<named_bitmap>{{e->resource_id}};
        for (const named_bitmap& n : named)
          if (n.id == r.name.id)
            named_by.push_back(n.image == 1 ? who : who + " as its image " + std::to_string(n.image) + " of " +
                                                        std::to_string(n.images));
      }
    b["named_by"] = named_by;
    out.push_back(b);
  }
  return out;
}

json version_part(const pe_file& pe) {
  // Tested first because pe.version() throws the same pe_error for a missing resource as for a
  // damaged one; here a missing one gives null and a damaged one a text.
  if (!pe.resource(PE_RT_VERSION, 1)) return nullptr;
  try {
    pe_version_info v = pe.version();
    json translations = json::array();
    for (auto [language, code_page] : v.translations)
      translations.push_back({{"language", language}, {"code_page", code_page}});
    return {{"file_version", version_text(v.file_version)},
            {"product_version", version_text(v.product_version)},
            {"strings", v.strings},
            {"translations", translations}};
  } catch (const pe_error& e) {
    return std::string("unreadable: ") + e.what();
  }
}

json exports_part(const pe_file& pe) {
  json names = json::array();
  for (const pe_export& e : pe.exports) {
    // Null when the address lies in no section, for example in the headers; the export is then
    // shown without a section name.
    const pe_section* s = pe.section_at(e.rva);
    json x = {{"name", e.name},
              {"ordinal", e.ordinal},
              {"rva", e.rva},
              {"section", s ? json(s->name) : json(nullptr)}};
    if (e.forwarder) x["forwarded_to"] = e.forward_to;
    names.push_back(x);
  }
  return {{"module_name", pe.export_name}, {"names", names}};
}

json imports_part(const pe_file& pe) {
  json out = json::array();
  for (const pe_import_dll& d : pe.imports) {
    json functions = json::array();
    for (const pe_import& f : d.functions) {
      // The parser leaves the name empty for a function imported by number.
      functions.push_back(f.name.empty() ? by_ordinal(f.ordinal) : f.name);
    }
    out.push_back({{"dll", d.dll}, {"functions", functions}});
  }
  return out;
}

// --- Names, summary, layout choices ------------------------------------------------------------

// What the aircraft model says of a token variable, for the summary: "manifold_pressure in inHg".
std::string variable_text(UINT32 id) {
  const model_variable* v = model().variable(id);
  if (!v) return "not in the aircraft model";
  return v->name + (v->unit.empty() ? "" : v->is_switch() ? ", off or on" : " in " + v->unit);
}

// A name or text the aircraft model gives, null where it gives none.
json or_null(const std::string* text) { return text ? json(*text) : json(nullptr); }

// A token variable's name and unit in the aircraft model ("bool" for a switch), each null where
// the model gives none.
std::pair<json, json> variable_fields(UINT32 id) {
  const model_variable* v = id ? model().variable(id) : nullptr;
  return {or_null(v ? &v->name : nullptr), or_null(v && !v->unit.empty() ? &v->unit : nullptr)};
}

// Beside each token variable, key event and help id of the document, what the aircraft model
// says of it, each in a field of its own and null where the model says nothing: "x_name" (a
// variable's or an event's name) and "x_unit" (a variable's unit), "x_text" (a help id's tooltip);
// for a list of numbers "x_names" and "x_units", in the list's order. The text shows them after
// x's value.
void name_numbers(json& j) {
  if (j.is_array())
    for (json& item : j) name_numbers(item);
  if (!j.is_object()) return;
  json named = json::object();
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    json& v = it.value();
    name_numbers(v);
    named[key] = v;
    const bool variable = key.rfind("source_variable", 0) == 0;
    if (v.is_number_unsigned() && v.get<UINT32>() != 0 && !j.contains(key + "_name")) {
      UINT32 n = v.get<UINT32>();
      const model_event* e = model().event(n);
      const model_tooltip* t = model().tooltip(n);
      if (variable) {
        auto [name, unit] = variable_fields(n);
        named[key + "_name"] = name, named[key + "_unit"] = unit;
      } else if (key == "event_id") named[key + "_name"] = or_null(e ? &e->name : nullptr);
      else if (key == "help_id") named[key + "_text"] = or_null(t ? &t->text : nullptr);
    } else if (key == "events_sent_when_called" && v.is_array()) {
      json names = json::array();
      for (const json& id : v) {
        const model_event* e = model().event(id.get<UINT32>());
        names.push_back(or_null(e ? &e->name : nullptr));
      }
      named[key + "_names"] = names;
    } else if (variable && v.is_array()) {
      json names = json::array(), units = json::array();
      for (const json& id : v) {
        auto [name, unit] = variable_fields(id.is_number_unsigned() ? id.get<UINT32>() : 0);
        names.push_back(name), units.push_back(unit);
      }
      named[key + "_names"] = names, named[key + "_units"] = units;
    }
  }
  j = named;
}

// What a part of the document holds: element kinds, token variables, rectangles and what they send.
struct parts {
  // The sets keep each id once and in ascending order, so a variable read by three elements is one
  // line of the summary.
  std::map<std::string, int> kinds;
  std::set<UINT32> vars, events, tips;
  std::set<UINT32> function_events;  // what the mouse functions sent when called
  std::vector<std::string> functions_not_known;  // why a mouse function's events are not known
  int rects = 0;
  std::vector<std::string> unknown;  // elements of a kind the host does not know
};

void count_parts(const json& j, parts& p) {
  if (j.is_array())
    for (const json& item : j) count_parts(item, p);
  if (!j.is_object()) return;
  if (j.contains("type_name") && j.contains("resource_id") && j["type_name"].is_string())
    ++p.kinds[j["type_name"].get<std::string>()];
  if (j.contains("body") && j.contains("rva") && j["rva"].is_number())
    p.unknown.push_back("element at " + hex(j["rva"].get<UINT32>()) + " (type " + j["type"].dump() + "): body " +
                        j["body"].get<std::string>());
  if (j.contains("gauge_box")) {
    ++p.rects;
    if (j["event_id"].get<UINT32>()) p.events.insert(j["event_id"].get<UINT32>());
    if (j["help_id"].get<UINT32>()) p.tips.insert(j["help_id"].get<UINT32>());
    if (j.contains("events_sent_when_called")) {
      const json& sent = j["events_sent_when_called"];
      if (sent.is_array())
        for (const json& e : sent) p.function_events.insert(e.get<UINT32>());
      else
        p.functions_not_known.push_back(sent.get<std::string>());
    }
  }
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    if (key.rfind("source_variable", 0) == 0 && !ends_with(key, "_names") && !ends_with(key, "_units")) {
      if (it.value().is_number_unsigned() && it.value().get<UINT32>()) p.vars.insert(it.value().get<UINT32>());
      if (it.value().is_array())
        for (const json& id : it.value())
          if (id.is_number_unsigned() && id.get<UINT32>()) p.vars.insert(id.get<UINT32>());
    }
    if (it.value().is_structured()) count_parts(it.value(), p);
  }
}

// Expects "gauge" and "bitmaps" to be in the document already: operator[] on a const JSON object
// must not be given a missing key.
json summary_part(const json& doc) {
  parts p;
  count_parts(doc["gauge"], p);
  json s;
  s["gauge"] = doc["gauge"]["name"];
  s["size"] = doc["gauge"]["size"];
  json kinds = json::object();
  for (auto& [name, n] : p.kinds) kinds[name] = n;
  s["elements"] = kinds;
  if (!p.unknown.empty()) s["kinds_not_known"] = p.unknown;
  s["mouse_rectangles"] = p.rects;
  s["bitmaps"] = doc["bitmaps"].size();
  json vars = json::array(), events = json::array(), tips = json::array();
  for (UINT32 id : p.vars) vars.push_back(std::to_string(id) + " " + variable_text(id));
  for (UINT32 id : p.events) events.push_back(model().event_label(id) + " (by a rectangle)");
  for (UINT32 id : p.function_events) events.push_back(model().event_label(id) + " (by a mouse function)");
  // Only the first reason is printed, with the number of functions it stands for, because one stop
  // leaves the functions after it unknown for the same reason.
  if (!p.functions_not_known.empty())
    events.push_back("what " + std::to_string(p.functions_not_known.size()) + " mouse function" +
                     (p.functions_not_known.size() > 1 ? "s send: " : " sends: ") + p.functions_not_known.front());
  for (UINT32 id : p.tips) {
    const model_tooltip* t = model().tooltip(id);
    tips.push_back(hex(id) + (t ? " \"" + t->text + "\"" : " (no text in the aircraft model)"));
  }
  s["variables_read"] = vars;
  s["events_sent"] = events;
  s["tooltips"] = tips;
  return s;
}

// The layout choices (frame/gauge_format.h, docs/record-format.md) the module's records rest on:
// each one's value in our layout and the one read ("not read" for the words after a record's last
// field); and for each kind whose layout is open, the layouts its records fit and the one read
// (null where they cannot be read one way: "cannot_be_read" says why).
json layout_choices_part(const gauge& g, const json& gauge) {
  parts p;
  count_parts(gauge, p);
  const layout_reading& reading = g.record_reading();
  json choices = json::array();
  for (const LAYOUT_CHOICE& c : layout_choices)
    if (c.element_type == NOT_AN_ELEMENT || p.kinds.count(element_type_name(c.element_type)))
      choices.push_back({{"name", c.name}, {"record", c.record}, {"field", c.field}, {"ours", c.ours},
                         {"read", c.open == OPEN_CHOICES ? json("not read") : json(reading.layout.value[c.open])},
                         {"format_says", c.format_says}});
  json kinds = json::array();
  for (const layout_reading::kind& k : reading.kinds) {
    json fit = json::array();
    for (const RECORD_LAYOUT& l : k.fits) fit.push_back(layout_text(k.element_type, l));
    json kind = {{"records", element_type_name(k.element_type)},
                 {"fit", fit},
                 {"read", reading.refusal.empty() ? json(layout_text(k.element_type, reading.layout)) : json(nullptr)},
                 {"pinned", k.pinned}};
    if (!k.ours.empty()) kind["ours_does_not_fit"] = k.ours;
    kinds.push_back(kind);
  }
  json out = {{"choices", choices}, {"kinds", kinds}};
  if (!reading.refusal.empty()) out["cannot_be_read"] = reading.refusal;
  return out;
}

}  // namespace

std::vector<std::pair<ELEMENT_HEADER*, int>> element_tree(const gauge& g) {
  std::vector<std::pair<ELEMENT_HEADER*, int>> out;
  // A lambda cannot name itself, so it is handed itself as `self`. A parent is added before its
  // children: a background with children A and B, where A has a child C, gives background 0, A 1,
  // C 2, B 1.
  auto walk = [&](auto& self, ELEMENT_HEADER* e, int depth) -> void {
    out.push_back({e, depth});
    if (e->child_list)
      for (ELEMENT_HEADER** c = e->child_list; *c; ++c) self(self, *c, depth + 1);
  };
  walk(walk, g.header()->element_list[0], 0);
  return out;
}

// The search loop has no end test. It relies on gauge::load having found the panel entry, so it
// must not be used on a module that was not accepted.
IMPORT_ENTRY* panels_entry(const gauge& g) {
  auto entry = reinterpret_cast<IMPORT_ENTRY*>(GetProcAddress(g.handle(), "ImportTable"));
  while (entry->identifier != IMPORT_PANELS) ++entry;
  return entry;
}

void with_recorder(gauge& g, recorder& rec, const std::function<void()>& f) {
  IMPORT_ENTRY* entry = panels_entry(g);
  // The destructor puts the host's table back even when `f` throws. It writes service_table() and
  // not the value found before, so one recorder must not be nested inside another on the same
  // gauge.
  struct restore {
    IMPORT_ENTRY* entry;
    ~restore() { entry->table = service_table(); }
  } put_back{entry};
  entry->table = rec.table();
  f();
}

const MOUSERECT* installed_mouse_list(gauge& g, const std::function<void(const MOUSERECT*, recorder&)>& while_installed) {
  recorder rec(g.size());
  const MOUSERECT* list = nullptr;
  with_recorder(g, rec, [&] {
    g.call(name_of(routine::install), [&] { g.header()->install_routine(UINT32(uintptr_t(g.handle()))); });
    for (const recorded_call& c : rec.calls)
      if (c.position == service::mouse_list_install) list = reinterpret_cast<const MOUSERECT*>(c.args[0]);
    if (while_installed) while_installed(list, rec);
    if (!g.stopped()) g.call(name_of(routine::kill), [&] { g.header()->kill_routine(); });
  });
  return list;
}

nlohmann::ordered_json inspect_module(const std::string& path, const std::string& gauge_name) {
  pe_file pe = pe_file::read(path);
  auto g = gauge::load(path, gauge_name);
  json j;
  j["schema"] = inspect_schema;
  j["module"] = path;
  j["summary"] = nullptr;  // first, made from the rest below
  j["file"] = file_part(path, pe);
  j["linkage"] = linkage_part(*g);
  j["import_table"] = import_table_part(*g);
  j["gauge"] = gauge_part(*g);
  j["bitmaps"] = bitmaps_part(pe, *g);
  j["version_resource"] = version_part(pe);
  j["exports"] = exports_part(pe);
  j["imports"] = imports_part(pe);
  j["layout_choices"] = layout_choices_part(*g, j["gauge"]);
  name_numbers(j);
  j["summary"] = summary_part(j);
  return j;
}

}  // namespace panelhost
