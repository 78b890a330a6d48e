// Choosing the analysis for a folder from what it holds.
#include "data/folder_data_mode.h"

#include <sys/stat.h>

#include <cstdio>

#include "data/loci_data_file.h"
#include "io/input_file.h"

namespace qdl {
namespace {

constexpr std::size_t kLongestLine1 = 2000;

bool something_named(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

FolderDataFiles folder_data_files(const std::string& directory) {
  return {something_named(path_in(directory, kLociDataFile)),
          something_named(path_in(directory, "QDLdatafile.txt"))};
}

std::string parameter_line_1(const std::string& directory) {
  std::FILE* file = open_input_file(path_in(directory, "QDLparameters.txt"));
  if (file == nullptr) return "";
  std::string line;
  // The word on line 1 is short; a longer line is no word the choice knows.
  for (int c = std::fgetc(file); c != EOF && c != '\n' && line.size() < kLongestLine1;
       c = std::fgetc(file))
    line += static_cast<char>(c);
  std::fclose(file);
  return line;
}

DataModeChoice folder_data_mode(const std::string& directory, bool folder_named) {
  if (!folder_named) return choose_data_mode({}, "", false);
  return choose_data_mode(folder_data_files(directory), parameter_line_1(directory), true);
}

}  // namespace qdl
