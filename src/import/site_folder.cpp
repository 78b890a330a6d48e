// Safe, distinct folder names for the sites of a table.
#include "import/site_folder.h"

#include <algorithm>
#include <cctype>

#include "import/text_fields.h"

namespace qdl {
namespace {

// The cut is made before trailing '_' are stripped, so cutting a name never leaves one at its end.
constexpr std::size_t kLongestName = 60;

// Only ASCII bytes are kept, so each byte of a multi-byte UTF-8 letter counts as another character
// and folds into the same '_' run.
bool kept_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

}  // namespace

std::string safe_folder_name(const std::string& site) {
  std::string name;
  for (const char c : site) {
    if (kept_character(c)) {
      name += c;
    } else if (name.empty() || name.back() != '_') {
      name += '_';
    }
  }
  // A name made only of '.', '-' and '_', such as "..", becomes empty here and so comes out as
  // "site".
  const auto first = name.find_first_not_of(".-_");
  name = first == std::string::npos ? "" : name.substr(first);
  if (name.size() > kLongestName) name.resize(kLongestName);
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "site" : name;
}

std::vector<std::string> site_folder_names(const std::vector<std::string>& sites) {
  std::vector<std::string> names;
  // In lower case; the whole table's log lies beside the site folders.
  std::vector<std::string> taken{"import-log.tsv"};
  for (const std::string& site : sites) {
    const std::string base = safe_folder_name(site);
    std::string name = base;
    // Names are compared in lower case. For example, sites "Site A" and "site a" give "Site_A" and
    // then "site_a_2". A suffixed name is checked again, so "_3" follows when "_2" is taken as
    // well.
    for (int n = 2; std::find(taken.begin(), taken.end(), lower(name)) != taken.end(); ++n)
      name = base + "_" + std::to_string(n);
    taken.push_back(lower(name));
    names.push_back(name);
  }
  return names;
}

}  // namespace qdl
