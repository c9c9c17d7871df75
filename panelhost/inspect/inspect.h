// panelhost inspect: everything a module declares, read through the loaded module without
// installing its gauge, as one JSON document and as readable text made from it.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "host/gauge.h"
#include "host/recorder.h"
#include "host/services.h"

namespace panelhost {

// The form of the description's JSON document, its "schema" field: 2 since names hold names only
// (a token variable's unit and a help id's tooltip text in fields of their own); 3 since the
// layout choices give each one's name, our value and the value read, and the layouts each kind's
// records fit ("layout_choices": {"choices": [...], "kinds": [...]}), and no record's words after
// its last field are shown.
constexpr int inspect_schema = 3;

// The module's description: file, Linkage, ImportTable, the gauge (header, element tree, mouse
// rectangles), bitmaps, version resource, exports and imports. Throws host_error or pe_error
// (one line naming the file) for a module it cannot read.
nlohmann::ordered_json inspect_module(const std::string& path, const std::string& gauge_name = "");

// The description as indented "name: value" lines; flag words and numbered kinds carry their
// names, numbers the gauge format gives in hexadecimal are shown so.
std::string inspect_text(const nlohmann::ordered_json& description);

// Every element of a loaded gauge's tree, background first, in drawing order, with its depth.
// Only for a gauge that gauge::load accepted: its lists are checked and terminated.
std::vector<std::pair<ELEMENT_HEADER*, int>> element_tree(const gauge& g);

// The gauge's ImportTable entry for the panel service table (gauge::load found and bound it).
IMPORT_ENTRY* panels_entry(const gauge& g);

// Runs module code with the gauge's service table word pointing at `rec`'s recording table,
// and puts the host's table back after it.
void with_recorder(gauge& g, recorder& rec, const std::function<void()>& f);

// The mouse rectangle list the gauge's install routine hands to mouse_list_install, found by
// running install and kill once under a recording table; nullptr if it hands none. With
// `while_installed`, that runs between install and kill under the same table, handed the list
// (when there is one) and the recorder; kill is not called once module code stopped the gauge.
const MOUSERECT* installed_mouse_list(
    gauge& g, const std::function<void(const MOUSERECT*, recorder&)>& while_installed = {});

}  // namespace panelhost
