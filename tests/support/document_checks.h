// Checks of the results documents: that a text is well-formed XML, and that
// a JSON value follows a JSON Schema (the keywords the results schema uses).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qdl::test {

// Empty when `text` is a well-formed XML document (a prolog, one root
// element, balanced tags, quoted attributes, escaped text); else why not.
std::string xml_fault(const std::string& text);

// Every place where `instance` breaks `schema`, with its JSON pointer.
// Refs are resolved in `root`. A keyword the checker does not know is a
// fault too, so the schema cannot say more than is checked.
std::vector<std::string> schema_faults(const nlohmann::json& instance, const nlohmann::json& schema,
                                       const nlohmann::json& root, const std::string& where = "");

// docs/results-schema.json of the source tree.
nlohmann::json results_schema();

}  // namespace qdl::test
