// Reading a lab's table with libcsv: the parser is fed one line at a time so
// that every row knows the line of the file it starts on.
#include "import/lab_table.h"

#include <csv.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace qdl {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

// What the parser's callbacks build.
struct Builder {
  std::vector<TableRow> rows;
  TableRow current{0, {}};
  bool in_row = false;  // some field of the current row has been read
  int row_start = 0;    // line where the row being read began
};

void on_field(void* data, std::size_t length, void* builder_pointer) {
  auto& b = *static_cast<Builder*>(builder_pointer);
  if (!b.in_row) {
    b.in_row = true;
    b.current = TableRow{b.row_start, {}};
  }
  b.current.fields.emplace_back(data == nullptr ? "" : static_cast<const char*>(data), length);
}

void on_row_end(int, void* builder_pointer) {
  auto& b = *static_cast<Builder*>(builder_pointer);
  if (!b.in_row) return;
  b.rows.push_back(std::move(b.current));
  b.in_row = false;
}

// Blanks around a field are dropped; a tab only when it is not the
// separator.
int space_only(unsigned char c) {
  return c == CSV_SPACE ? 1 : 0;
}
int space_or_tab(unsigned char c) {
  return c == CSV_SPACE || c == CSV_TAB ? 1 : 0;
}

struct ParserFree {
  void operator()(csv_parser* p) const {
    csv_free(p);
    delete p;
  }
};

bool blank_line(const std::string& line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The separator a line such as "sep=;" names, as some spreadsheets write
// it above the header.
std::optional<char> named_separator(const std::string& line) {
  const auto end = line.find_last_not_of("\r\n");
  if (end != 4 || line.compare(0, 4, "sep=") != 0) return std::nullopt;
  const char c = line[4];
  if (c == ',' || c == ';' || c == '\t') return c;
  return std::nullopt;
}

std::string delimiter_name(char c) {
  return c == '\t' ? "tab" : c == ',' ? "comma" : "semicolon";
}

}  // namespace

char detect_delimiter(const std::string& header_line) {
  int commas = 0;
  int tabs = 0;
  int semicolons = 0;
  bool quoted = false;
  for (const char c : header_line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    commas += c == ',';
    tabs += c == '\t';
    semicolons += c == ';';
  }
  const int most = std::max(commas, std::max(tabs, semicolons));
  if (most == 0)
    throw ImportError(
        "the header line holds no comma, tab or semicolon: a table needs at least the sample "
        "and one codon column");
  const int ties = (commas == most) + (tabs == most) + (semicolons == most);
  if (ties > 1)
    throw ImportError("the header line holds as many of two separators (comma, tab, semicolon): " +
                      std::string("cannot tell which one separates the columns"));
  return commas == most ? ',' : tabs == most ? '\t' : ';';
}

LabTable parse_lab_table(const std::string& text) {
  LabTable table{',', false, {}, {}};
  if (text.find('\0') != std::string::npos)
    throw ImportError(
        "the table holds NUL bytes, as a table saved as UTF-16 does: save it as UTF-8 (CSV or "
        "tab-separated text) and import that");
  std::size_t start = 0;
  if (text.compare(0, kBom.size(), kBom) == 0) {
    table.had_bom = true;
    start = kBom.size();
  }
  // Split into lines, each with its line end, numbered from 1.
  std::vector<std::string> lines;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  std::size_t first = 0;
  while (first < lines.size() && blank_line(lines[first])) ++first;
  if (first == lines.size()) throw ImportError("the table is empty: it has no header line");
  if (const auto named = named_separator(lines[first])) {
    // A spreadsheet's "sep=;" line names the separator; the header follows.
    table.delimiter = *named;
    ++first;
    while (first < lines.size() && blank_line(lines[first])) ++first;
    if (first == lines.size()) throw ImportError("the table is empty: it has no header line");
  } else {
    table.delimiter = detect_delimiter(lines[first]);
  }

  std::unique_ptr<csv_parser, ParserFree> parser(new csv_parser);
  if (csv_init(parser.get(), CSV_APPEND_NULL) != 0)
    throw ImportError("the table reader could not start");
  csv_set_delim(parser.get(), static_cast<unsigned char>(table.delimiter));
  csv_set_space_func(parser.get(), table.delimiter == '\t' ? space_only : space_or_tab);
  Builder builder;
  for (std::size_t n = first; n < lines.size(); ++n) {
    if (!builder.in_row && !blank_line(lines[n])) builder.row_start = static_cast<int>(n) + 1;
    const std::string& line = lines[n];
    if (csv_parse(parser.get(), line.data(), line.size(), on_field, on_row_end, &builder) !=
        line.size())
      throw ImportError("line " + std::to_string(n + 1) +
                        " cannot be read: " + csv_strerror(csv_error(parser.get())));
  }
  csv_fini(parser.get(), on_field, on_row_end, &builder);
  if (builder.rows.empty()) throw ImportError("the table is empty: it has no header line");

  table.header = builder.rows.front().fields;
  builder.rows.erase(builder.rows.begin());
  table.rows = std::move(builder.rows);
  for (std::size_t c = 0; c < table.header.size(); ++c) {
    if (table.header[c].empty() && c + 1 < table.header.size())
      throw ImportError("column " + std::to_string(c + 1) + " of the header has no name (the " +
                        delimiter_name(table.delimiter) + " separates the columns)");
    for (std::size_t d = 0; d < c; ++d)
      if (!table.header[c].empty() && table.header[c] == table.header[d])
        throw ImportError("column '" + table.header[c] + "' appears twice in the header");
  }
  return table;
}

LabTable read_lab_table(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ImportError("cannot open " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw ImportError("cannot read " + path);
  return parse_lab_table(text.str());
}

int column_index(const LabTable& table, const std::string& name) {
  for (std::size_t c = 0; c < table.header.size(); ++c)
    if (table.header[c] == name) return static_cast<int>(c);
  return -1;
}

std::string column_list(const LabTable& table) {
  std::string list;
  for (const std::string& name : table.header) {
    if (name.empty()) continue;
    list += (list.empty() ? "'" : ", '") + name + "'";
  }
  return list;
}

}  // namespace qdl
