// Printers for the text formats, for the round trip parse -> print -> parse: panelhost reads
// these files and writes none, so the targets carry their own. Each prints a result in the
// format's plainest form, which must read back to the same result.
#pragma once

#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/scenario_file.h"

// The windows as read (their gauges left out not printed, nor what only made warnings).
std::string print_layout(const std::vector<panelhost::window_layout>& windows);
// Each line on its own line number, so that line numbers read back too.
std::string print_scenario(const panelhost::scenario& s);

// Equal in everything the reader gives but line numbers, which a printed form does not keep.
bool same_windows(const std::vector<panelhost::window_layout>& a, const std::vector<panelhost::window_layout>& b);
bool same_scenario(const panelhost::scenario& a, const panelhost::scenario& b);
