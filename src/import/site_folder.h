// Folder names for the sites of a table.
#pragma once

#include <string>
#include <vector>

namespace qdl {

// A folder name safe on every common file system for a site value: letters,
// digits, '.', '-' and '_' are kept; every run of other characters (blanks,
// slashes, accented letters) becomes one '_'; leading '.', '-' and '_' and
// trailing '_' are dropped, and the name is cut at 60 characters. "site"
// when nothing is left.
std::string safe_folder_name(const std::string& site);

// Folder names for the sites, in order: each the safe name of its site,
// with "_2", "_3", ... added when an earlier site already has that name
// (compared without regard to case) or the name is that of the whole
// table's log, import-log.tsv.
std::vector<std::string> site_folder_names(const std::vector<std::string>& sites);

}  // namespace qdl
