// A small XML well-formedness check and a small JSON Schema checker, enough
// for the documents the program writes.
#include "support/document_checks.h"

#include <regex>
#include <set>

#include "support/test_support.h"

namespace qdl::test {
namespace {

using Json = nlohmann::json;

// Accepts the characters allowed in tag and attribute names here: ASCII letters and digits plus
// '-', '_', ':' and '.'. The cast to unsigned char keeps bytes above 0x7f from reaching isalnum as
// negative values. The first character gets no extra check.
bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == ':' ||
         c == '.';
}

// An entity at text[at] ('&'): a named one or a character reference.
bool entity_at(const std::string& text, std::size_t at) {
  // Matches a named entity of letters, or a decimal or hexadecimal character reference, closed by
  // ';'.
  static const std::regex entity("&([a-zA-Z]+|#[0-9]+|#x[0-9a-fA-F]+);");
  std::smatch m;
  // Only the next 12 characters are examined: enough for '&', up to ten name characters and ';'.
  const std::string rest = text.substr(at, 12);
  // match_continuous anchors the match at the '&', so an entity later in the window does not
  // count.
  return std::regex_search(rest, m, entity, std::regex_constants::match_continuous);
}

// Scans the half-open range [from, to) and returns the first bare '&' or control character other
// than newline, tab or carriage return, with its offset.
std::string text_fault(const std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t n = from; n < to; ++n) {
    if (text[n] == '&' && !entity_at(text, n)) return "bare & at " + std::to_string(n);
    const auto c = static_cast<unsigned char>(text[n]);
    if (c < 0x20 && c != '\n' && c != '\t' && c != '\r')
      return "control character at " + std::to_string(n);
  }
  return "";
}

}  // namespace

// Walks the text after the prolog one run of text and one tag at a time. `open` is a stack of the
// names of unclosed elements, and `roots` counts the elements opened at top level. A comment or
// DOCTYPE begins with "<!" and so is reported as a tag without a name.
std::string xml_fault(const std::string& text) {
  // rfind at position 0 is a starts-with test; the prolog's contents are not checked, only where
  // it ends.
  if (text.rfind("<?xml ", 0) != 0) return "no prolog";
  std::vector<std::string> open;
  int roots = 0;
  std::size_t at = text.find("?>");
  if (at == std::string::npos) return "prolog not closed";
  at += 2;
  while (at < text.size()) {
    const std::size_t lt = text.find('<', at);
    const std::size_t end_of_text = lt == std::string::npos ? text.size() : lt;
    const std::string fault = text_fault(text, at, end_of_text);
    if (!fault.empty()) return fault;
    // Non-whitespace text is refused whenever no element is open, before the root as well as after
    // it closes.
    if (open.empty() && text.find_first_not_of(" \n\t\r", at) < end_of_text)
      return "text outside the root at " + std::to_string(at);
    if (lt == std::string::npos) break;
    std::size_t p = lt + 1;
    if (text.compare(p, 1, "/") == 0) {
      const std::size_t gt = text.find('>', p);
      if (gt == std::string::npos) return "end tag not closed";
      // The end tag's name is everything between "</" and '>', so "</a >" does not match an open
      // "a".
      const std::string name = text.substr(p + 1, gt - p - 1);
      if (open.empty() || open.back() != name) return "end tag </" + name + "> does not match";
      open.pop_back();
      at = gt + 1;
      continue;
    }
    std::string name;
    while (p < text.size() && name_char(text[p])) name += text[p++];
    if (name.empty()) return "tag without a name at " + std::to_string(lt);
    std::set<std::string> attributes;
    for (;;) {
      while (p < text.size() && (text[p] == ' ' || text[p] == '\n')) ++p;
      if (p >= text.size()) return "tag not closed";
      if (text.compare(p, 2, "/>") == 0 || text[p] == '>') break;
      std::string attribute;
      while (p < text.size() && name_char(text[p])) attribute += text[p++];
      // An attribute must be a name followed directly by '="': no space around '=' and no single
      // quotes.
      if (attribute.empty() || text.compare(p, 2, "=\"") != 0)
        return "bad attribute in <" + name + "> at " + std::to_string(p);
      // insert returns false in .second when the name is already in the set.
      if (!attributes.insert(attribute).second) return "repeated attribute " + attribute;
      // The value ends at the next double quote; its '<' and its entities are checked before
      // moving past it.
      const std::size_t close = text.find('"', p + 2);
      if (close == std::string::npos) return "attribute value not closed";
      if (text.substr(p + 2, close - p - 2).find('<') != std::string::npos)
        return "< in an attribute value";
      const std::string value_fault = text_fault(text, p + 2, close);
      if (!value_fault.empty()) return value_fault;
      p = close + 1;
    }
    // Short-circuiting means roots is only counted for an element opened while the stack is empty.
    if (open.empty() && ++roots > 1) return "more than one root";
    // '>' opens an element to be closed later; otherwise the tag ended with "/>", which is two
    // characters long.
    if (text[p] == '>') {
      open.push_back(name);
      at = p + 1;
    } else {
      at = p + 2;
    }
  }
  if (!open.empty()) return "<" + open.back() + "> not closed";
  // More than one root has already returned, so this catches a document with no element at all.
  if (roots != 1) return "no root element";
  return "";
}

namespace {

// Only local refs are handled: "#/$defs/x" loses its '#' and becomes the JSON pointer "/$defs/x",
// and at() throws when nothing is there.
const Json& resolve(const std::string& ref, const Json& root) {
  EXPECT_EQ(ref.rfind("#/", 0), 0u) << ref;
  return root.at(Json::json_pointer(ref.substr(1)));
}

// "integer" matches only values stored as integers, so 1.0 parsed as a float fails, while "number"
// also accepts integers.
bool has_type(const Json& instance, const std::string& type) {
  if (type == "null") return instance.is_null();
  if (type == "boolean") return instance.is_boolean();
  if (type == "integer") return instance.is_number_integer();
  if (type == "number") return instance.is_number();
  if (type == "string") return instance.is_string();
  if (type == "array") return instance.is_array();
  if (type == "object") return instance.is_object();
  // An unknown type name fails the running test and is treated as a mismatch.
  ADD_FAILURE() << "unknown type " << type;
  return false;
}

}  // namespace

// Applies each keyword of `schema` on its own and recurses into subschemas, extending `where` with
// the member name or array index.
std::vector<std::string> schema_faults(const Json& instance, const Json& schema, const Json& root,
                                       const std::string& where) {
  static const std::set<std::string> kIgnored = {"$schema", "$id", "$defs", "title", "description"};
  std::vector<std::string> faults;
  const auto fail = [&](const std::string& why) { faults.push_back(where + ": " + why); };
  const auto add = [&](const std::vector<std::string>& more) {
    faults.insert(faults.end(), more.begin(), more.end());
  };
  // nlohmann::json keeps object keys sorted, so the faults come out in keyword order.
  for (const auto& [keyword, value] : schema.items()) {
    if (kIgnored.count(keyword) != 0) continue;
    if (keyword == "$ref") {
      // A $ref is checked alongside its sibling keywords, at the same path.
      add(schema_faults(instance, resolve(value, root), root, where));
    } else if (keyword == "type") {
      bool any = false;
      if (value.is_array()) {
        for (const Json& t : value) any = any || has_type(instance, t);
      } else {
        any = has_type(instance, value);
      }
      if (!any) fail("not of type " + value.dump());
    } else if (keyword == "const") {
      if (instance != value) fail("not " + value.dump());
    } else if (keyword == "enum") {
      if (std::find(value.begin(), value.end(), instance) == value.end())
        fail(instance.dump() + " not in " + value.dump());
    } else if (keyword == "oneOf") {
      int passing = 0;
      // Each option is checked with an empty path, and only the count of passing options is kept.
      // For example, an instance matching two options gives "matches 2 of oneOf".
      for (const Json& option : value) passing += schema_faults(instance, option, root).empty();
      if (passing != 1) fail("matches " + std::to_string(passing) + " of oneOf");
    } else if (keyword == "required") {
      for (const Json& name : value)
        if (instance.is_object() && !instance.contains(name.get<std::string>()))
          fail("lacks " + name.get<std::string>());
    } else if (keyword == "properties") {
      // Only members that are present are checked; a missing member is left to "required".
      if (!instance.is_object()) continue;
      for (const auto& [name, sub] : value.items())
        if (instance.contains(name))
          add(schema_faults(instance[name], sub, root, where + "/" + name));
    } else if (keyword == "additionalProperties") {
      // Only false is enforced; true or a schema object leaves extra fields unchecked.
      if (!instance.is_object() || value != false) continue;
      for (const auto& [name, sub] : instance.items()) {
        static_cast<void>(sub);
        // Only the sibling "properties" of this schema object counts as a description, not
        // properties reached through $ref.
        if (!schema.contains("properties") || !schema["properties"].contains(name))
          fail("field " + name + " is not described");
      }
    } else if (keyword == "items") {
      if (!instance.is_array()) continue;
      for (std::size_t n = 0; n < instance.size(); ++n)
        add(schema_faults(instance[n], value, root, where + "/" + std::to_string(n)));
    } else if (keyword == "minItems") {
      if (instance.is_array() && instance.size() < value.get<std::size_t>()) fail("too few items");
    } else if (keyword == "maxItems") {
      if (instance.is_array() && instance.size() > value.get<std::size_t>()) fail("too many items");
    } else if (keyword == "maxLength") {
      if (!instance.is_string()) continue;
      // Characters, not bytes: count the bytes that start a UTF-8 sequence.
      std::size_t characters = 0;
      // A byte of the form 10xxxxxx continues a sequence, so "é" (0xC3 0xA9) counts as one
      // character.
      for (char c : instance.get<std::string>())
        characters += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
      if (characters > value.get<std::size_t>()) fail("too long");
    } else if (keyword == "minimum") {
      // The bounds are inclusive: a fault is recorded only when the value lies strictly beyond
      // them.
      if (instance.is_number() && instance.get<double>() < value.get<double>()) fail("too small");
    } else if (keyword == "maximum") {
      if (instance.is_number() && instance.get<double>() > value.get<double>()) fail("too large");
    } else if (keyword == "pattern") {
      // regex_search matches anywhere in the string unless the pattern itself is anchored.
      if (instance.is_string() &&
          !std::regex_search(instance.get<std::string>(), std::regex(value.get<std::string>())))
        fail(instance.dump() + " does not match " + value.get<std::string>());
    } else {
      // A schema that uses "minLength", for example, yields "keyword minLength is not checked".
      fail("keyword " + keyword + " is not checked");
    }
  }
  return faults;
}

nlohmann::json results_schema() {
  // QDL_SOURCE_DIR is fixed at build time. A missing file reads as empty text, which Json::parse
  // rejects by throwing.
  return Json::parse(read_file(std::string(QDL_SOURCE_DIR) + "/docs/results-schema.json"));
}

}  // namespace qdl::test
