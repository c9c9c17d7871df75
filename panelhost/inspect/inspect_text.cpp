// inspect's text: the document as indented "name: value" lines, flag words and numbered kinds
// with their names after them, numbers the formats give in hexadecimal shown so.
#include <cstring>
#include <nlohmann/json.hpp>

#include "inspect/inspect.h"
#include "util/text.h"

namespace panelhost {
namespace {

using json = nlohmann::ordered_json;

// The numbers the gauge format and the file format give in hexadecimal.
bool shown_in_hex(const std::string& key) {
  return key == "id" || key == "at" || key == "language" || key == "code_page" || key == "image_base" ||
         key == "characteristics" || ends_with(key, "identifier") || ends_with(key, "_id") ||
         ends_with(key, "rva") || ends_with(key, "flags") || key == "events_sent_when_called";
}

std::string scalar(const std::string& key, const json& v) {
  if (v.is_null()) return "none";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  if (v.is_number_integer() && shown_in_hex(key) && v.get<std::int64_t>() >= 0) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v.get<std::int64_t>()));
    return text;
  }
  return v.dump();
}

std::string label(std::string key) {
  for (char& c : key)
    if (c == '_') c = ' ';
  return key;
}

// What the aircraft model says of x ("x_name", "x_unit", "x_text" and their lists) is shown after
// x's value.
bool shown_with_its_value(const json& object, const std::string& key) {
  for (const char* end : {"_name", "_names", "_unit", "_units", "_text"})
    if (ends_with(key, end) && object.contains(key.substr(0, key.size() - std::strlen(end)))) return true;
  return false;
}

// A name and unit from the aircraft model as the text shows them: "manifold_pressure in inHg",
// "indicator_lamp, off or on"; and where the model has no name, so.
std::string model_words(const json& name, const json& unit) {
  if (!name.is_string()) return "not in the aircraft model";
  std::string words = name.get<std::string>();
  if (unit.is_string()) words += unit == "bool" ? ", off or on" : " in " + unit.get<std::string>();
  return words;
}

// What the model says of the number (or numbers) under `key`, in brackets; "" for nothing.
std::string model_note(const json& object, const std::string& key) {
  const json none;
  auto field = [&](const std::string& end) -> const json& { return object.contains(key + end) ? object[key + end] : none; };
  if (object.contains(key + "_text")) {
    const json& t = field("_text");
    return " (" + (t.is_string() ? "\"" + t.get<std::string>() + "\"" : std::string("no text in the aircraft model")) + ")";
  }
  if (object.contains(key + "_name")) return " (" + model_words(field("_name"), field("_unit")) + ")";
  const json &names = field("_names"), &units = field("_units"), &numbers = object[key];
  std::string words;
  for (size_t i = 0; names.is_array() && i < names.size(); ++i) {
    if (units.is_array() && numbers[i] == 0) continue;  // a variable slot the element leaves unused
    std::string number = units.is_array() ? numbers[i].dump() + " " : "";
    words += (words.empty() ? "" : " | ") + number + model_words(names[i], units.is_array() ? units[i] : none);
  }
  return words.empty() ? "" : " (" + words + ")";
}

void write_text(std::string& out, const json& object, int indent) {
  std::string pad(indent, ' ');
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    if (shown_with_its_value(object, key)) continue;
    if (v.is_object()) {
      out += pad + label(key) + ":\n";
      write_text(out, v, indent + 2);
    } else if (v.is_array() && !v.empty() && !v.front().is_primitive()) {
      out += pad + label(key) + ":\n";
      for (const json& item : v) {
        std::string part;
        if (item.is_object()) write_text(part, item, indent + 4);
        else part = std::string(indent + 4, ' ') + scalar(key, item) + "\n";
        part.replace(indent + 2, 2, "- ");
        out += part;
      }
    } else {
      std::string text;
      if (v.is_array()) {
        // A box's four numbers and a box size's two are labelled: which is x, y, width, height.
        static const char* const box_fields[] = {"x ", "y ", "width ", "height "};
        const bool a_box = ends_with(key, "box") && v.size() == 4, a_size = key == "box_size" && v.size() == 2;
        for (size_t i = 0; i < v.size(); ++i)
          text += (text.empty() ? "" : ", ") + std::string(a_box ? box_fields[i] : a_size ? box_fields[i + 2] : "") +
                  scalar(key, v[i]);
        if (v.empty()) text = "none";
      } else {
        text = scalar(key, v);
      }
      out += pad + label(key) + ": " + text + model_note(object, key) + "\n";
    }
  }
}

}  // namespace

std::string inspect_text(const nlohmann::ordered_json& description) {
  std::string out;
  json shown = description;
  shown.erase("schema");  // the JSON document's form, nothing a reader of the text needs
  write_text(out, shown, 0);
  return out;
}

}  // namespace panelhost
