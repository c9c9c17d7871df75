// A JSON text that panelhost wrote (inspect --json, the reports) read into a document, by the
// JSON library's parser compiled once (json_text.cpp, in the damaged-module library) rather than
// in each test source that reads one.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

nlohmann::ordered_json parse_json(const std::string& text);
