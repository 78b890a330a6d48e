// JSON read with a bound on its nesting: the files read back (a slice's
// results, a folder's results, the labels) never nest deeper than a few
// levels, and a file that nests thousands deep is refused before it is
// built rather than exhausting the stack of whatever walks it.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace qdl {

// The deepest nesting of objects and arrays accepted.
constexpr int kDeepestJson = 64;

// Thrown when a text nests deeper than kDeepestJson.
class JsonTooDeep : public std::runtime_error {
 public:
  JsonTooDeep()
      : std::runtime_error("objects and arrays nested deeper than " + std::to_string(kDeepestJson) +
                           " levels") {}
};

// Parses `text` as `Json` (nlohmann::json or nlohmann::ordered_json).
// Throws JsonTooDeep, or nlohmann's parse_error for text that is not JSON.
template <class Json>
Json parse_bounded_json(const std::string& text) {
  using Event = typename Json::parse_event_t;
  return Json::parse(text, [](int depth, Event event, Json&) {
    if ((event == Event::object_start || event == Event::array_start) && depth >= kDeepestJson)
      throw JsonTooDeep();
    return true;
  });
}

}  // namespace qdl
