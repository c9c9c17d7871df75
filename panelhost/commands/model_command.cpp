// panelhost model: the aircraft model in use, as a table.
#include <cstdio>

#include "commands/commands.h"
#include "model/model.h"
#include "util/text.h"

namespace panelhost {
namespace {

const char help[] =
    "Shows the aircraft model: the token variables panelhost knows (number, name, unit, the\n"
    "simulator's numbers per unit, range; those the window's side panel hides marked), the key\n"
    "events and what each does, the tooltip texts by help id, and the decimals the window's\n"
    "value boxes show each unit with. The model is built in (the sample panel's\n"
    "panels/twin/aircraft.model); every command takes --model FILE to read another in its\n"
    "place. docs/model.md describes the file.";

// read_options gets an empty option list, so a word that starts with a dash already fails there as
// an unknown option; what comes back is positional, and one such word is refused too. --model
// never reaches this point, because the dispatcher strips it and installs the file's model before
// it calls run.
int run(const args& a) {
  std::vector<std::string> extra = read_options(a, {});
  if (!extra.empty()) throw usage_error("unknown argument " + extra[0] + " (a model file is given with --model FILE)");
  const aircraft_model& m = model();
  std::printf("aircraft model: %s\n\ntoken variables:\n", m.file().c_str());
  for (const model_variable& v : m.variables()) {
    // A switch prints off/on whatever its unit says; otherwise an empty unit prints as a dash so
    // the column is never blank.
    std::string unit = v.is_switch() ? "off/on" : v.unit.empty() ? "-" : v.unit;
    // Left blank at one number per unit. With per_unit 4 and unit psi the column reads "4 per
    // psi".
    std::string scale = v.per_unit == 1 ? "" : short_number(v.per_unit) + " per " + v.unit;
    std::string range = v.has_range ? short_number(v.low) + " to " + short_number(v.high) : "-";
    std::string description = v.hidden ? "(hidden in the window) " + v.description : v.description;
    std::printf("  %-5u %-22s %-7s %-14s %-12s %s\n", unsigned(v.number), v.name.c_str(), unit.c_str(), scale.c_str(),
                range.c_str(), description.c_str());
  }
  std::printf("\nkey events:\n");
  // Indexed directly by e.effect, so the order must match the values of none, set, toggle and add
  // in model_event. An effect added there needs its word here, or the lookup runs past the array.
  static const char* const effects[] = {"none", "set", "toggle", "add"};
  for (const model_event& e : m.events()) {
    std::string what = effects[e.effect];
    // An event without an effect has no variable to label, so its text stays "none".
    if (e.effect != model_event::none) what += ' ', what += m.variable_label(e.variable);
    if (e.effect == model_event::add) what += " by ", what += m.value_label(e.variable, e.amount);
    std::printf("  %-8s %-24s %-28s %s\n", hex(e.number).c_str(), e.name.c_str(), what.c_str(), e.description.c_str());
  }
  std::printf("\ntooltips:\n");
  for (const model_tooltip& t : m.tooltips()) std::printf("  %-8s %s\n", hex(t.help_id).c_str(), t.text.c_str());
  std::printf("\nunits (decimals in the window's value boxes; other units 6 significant digits):\n");
  for (const model_unit& u : m.units())
    std::printf("  %-8s %d%s\n", u.name.c_str(), u.decimals, u.line ? "" : " (default)");
  return 0;
}

}  // namespace

const command model_command = {"model", "model [--model FILE]", help, run};

}  // namespace panelhost
