// Folder names for site values: safe characters only, never hidden or
// empty, and distinct even where two sites differ only in what is dropped.
#include "import/site_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qdl {
namespace {

TEST(SiteFolder, SafeNamesKeepLettersDigitsDotsAndDashes) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Kisumu", "Kisumu"},
      {"Blantyre North", "Blantyre_North"},
      {"../../etc", "etc"},
      {"a/b\\c", "a_b_c"},
      {".hidden", "hidden"},
      {"-rf", "rf"},
      {"Ségou 2", "S_gou_2"},
      {"site  #3 ", "site_3"},
      {"///", "site"},
      {"", "site"},
      {std::string(80, 'x'), std::string(60, 'x')},
  };
  for (const auto& [site, folder] : cases) EXPECT_EQ(safe_folder_name(site), folder) << site;
}

TEST(SiteFolder, SitesThatShareANameGetNumberedFolders) {
  const std::vector<std::string> folders =
      site_folder_names({"North", "north", "North!", "South", "North_2"});
  const std::vector<std::string> expected{"North", "north_2", "North_3", "South", "North_2_2"};
  EXPECT_EQ(folders, expected);
  EXPECT_EQ(site_folder_names({"Import-Log.tsv"}), std::vector<std::string>{"Import-Log.tsv_2"});
}

}  // namespace
}  // namespace qdl
