// json_text.h: the JSON library's parser, compiled once for the test programs.
#include "json_text.h"

nlohmann::ordered_json parse_json(const std::string& text) { return nlohmann::ordered_json::parse(text); }
