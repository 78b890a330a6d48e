// Reading a lab's table with libcsv in strict mode, streaming: the parser is
// fed one physical line at a time so that every row knows the line of the
// file it starts on, and no copy of the whole text is ever held.
#include "import/lab_table.h"

#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "core/interruption.h"

namespace qdl {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

// What the parser's callbacks build: the header, then the rows straight
// into the table.
struct Builder {
  LabTable* table = nullptr;
  bool header_read = false;
  TableRow current{0, {}};
  bool in_row = false;    // some field of the current row has been read
  bool row_open = false;  // a line of the current row has been fed, its end not yet read
  int row_start = 0;      // line where the row being read began
  int field_start = 0;    // line where the field being read began
  int line = 0;           // line being fed to the parser
};

std::string delimiter_name(char c) {
  return c == '\t' ? "tab" : c == ',' ? "comma" : "semicolon";
}

// The parser calls back from C: nothing here throws.
void on_field(void* data, std::size_t length, void* builder_pointer) {
  auto& b = *static_cast<Builder*>(builder_pointer);
  if (!b.in_row) {
    b.in_row = true;
    b.current = TableRow{b.row_start, {}};
  }
  b.current.fields.emplace_back(data == nullptr ? "" : static_cast<const char*>(data), length);
  b.field_start = b.line;
}

void on_row_end(int, void* builder_pointer) {
  auto& b = *static_cast<Builder*>(builder_pointer);
  b.row_open = false;
  if (!b.in_row) return;
  b.in_row = false;
  if (!b.header_read) {
    b.table->header = std::move(b.current.fields);
    b.header_read = true;
    return;
  }
  b.table->rows.push_back(std::move(b.current));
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

void refuse_nul_bytes(const std::string& line) {
  if (line.find('\0') != std::string::npos)
    throw ImportError(
        "the table holds NUL bytes, as a table saved as UTF-16 does: save it as UTF-8 (CSV or "
        "tab-separated text) and import that");
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The longest row read: a row longer than this is not a lab's table, and
// the reader's memory stays bounded by it whatever the input.
constexpr std::size_t kLongestRow = std::size_t{1} << 20;

// Physical lines of a stream, each with its line end: LF, CRLF or a lone CR
// (as old spreadsheets on some systems write) each end one line.
class LineReader {
 public:
  explicit LineReader(std::FILE* stream) : stream_(stream) {}

  // The next line into `line`; false at the end of the stream. `limit` is
  // the longest line wanted: a longer one is cut there (and then longer
  // than the caller allows).
  bool next(std::string& line, std::size_t limit) {
    line.clear();
    int c;
    while ((c = std::getc(stream_)) != EOF) {
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
      if (c == '\r') {
        const int after = std::getc(stream_);
        if (after == '\n') {
          line.push_back('\n');
        } else if (after != EOF) {
          std::ungetc(after, stream_);
        }
        break;
      }
      if (line.size() > limit) break;
    }
    if (std::ferror(stream_) != 0) throw ImportError("the table cannot be read");
    if (line.empty()) return false;
    ++number_;
    return true;
  }

  int number() const { return number_; }

 private:
  std::FILE* stream_;
  int number_ = 0;
};

// Feeds the header and the rows, a physical line at a time, to libcsv in
// strict mode: a quote inside an unquoted field, text after a closing
// quote, or a quote never closed refuses the whole table, for a quote left
// open would swallow every later row into one field.
void parse_rows(LineReader& lines, std::string line, LabTable& table, Builder& builder) {
  std::unique_ptr<csv_parser, ParserFree> parser(new csv_parser);
  if (csv_init(parser.get(), CSV_APPEND_NULL | CSV_STRICT | CSV_STRICT_FINI) != 0)
    throw ImportError("the table reader could not start");
  csv_set_delim(parser.get(), static_cast<unsigned char>(table.delimiter));
  csv_set_space_func(parser.get(), table.delimiter == '\t' ? space_only : space_or_tab);
  std::size_t row_bytes = 0;
  do {
    stop_if_interrupted();
    refuse_nul_bytes(line);
    if (!builder.row_open) row_bytes = 0;
    if (!builder.row_open && !blank_line(line)) {
      builder.row_open = true;
      builder.row_start = lines.number();
      builder.field_start = lines.number();
    }
    row_bytes += line.size();
    if (row_bytes > kLongestRow)
      throw ImportError("the row that starts on line " + std::to_string(builder.row_start) +
                        " is longer than 1 MB: the file is not a lab's table, or a quote in it "
                        "is never closed");
    builder.line = lines.number();
    if (csv_parse(parser.get(), line.data(), line.size(), on_field, on_row_end, &builder) !=
        line.size())
      throw ImportError("line " + std::to_string(lines.number()) +
                        " cannot be read: " + csv_strerror(csv_error(parser.get())) +
                        " (a quote inside a field that does not start with one, or text after "
                        "a closing quote)");
  } while (lines.next(line, kLongestRow));
  if (csv_fini(parser.get(), on_field, on_row_end, &builder) != 0)
    throw ImportError("the quote that opens a field on line " +
                      std::to_string(builder.field_start) +
                      " is never closed: every later line would be read into that one field");
}

// Reads a whole table from `stream`, a line at a time.
LabTable read_table_stream(std::FILE* stream) {
  LabTable table{',', false, {}, {}, {}};
  LineReader lines(stream);
  std::string line;
  bool found = false;
  while (!found && lines.next(line, kLongestRow)) {
    if (lines.number() == 1 && line.compare(0, kBom.size(), kBom) == 0) {
      table.had_bom = true;
      line.erase(0, kBom.size());
    }
    refuse_nul_bytes(line);
    found = !blank_line(line);
  }
  if (!found) throw ImportError("the table is empty: it has no header line");
  if (const auto named = named_separator(line)) {
    // A spreadsheet's "sep=;" line names the separator; the header follows.
    table.delimiter = *named;
    found = false;
    while (!found && lines.next(line, kLongestRow)) found = !blank_line(line);
    if (!found) throw ImportError("the table is empty: it has no header line");
  } else {
    if (line.size() > kLongestRow) throw ImportError("the header line is longer than 1 MB");
    table.delimiter = detect_delimiter(line);
  }

  Builder builder;
  builder.table = &table;
  parse_rows(lines, line, table, builder);
  if (!builder.header_read) throw ImportError("the table is empty: it has no header line");
  check_header(table);
  return table;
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
  if (text.empty()) throw ImportError("the table is empty: it has no header line");
  // The same streaming reader as a file's, over the text in memory.
  std::unique_ptr<std::FILE, FileClose> stream(
      fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
  if (!stream) throw ImportError("the table reader could not start");
  return read_table_stream(stream.get());
}

LabTable read_lab_table(const std::string& path) {
  // Opened without blocking, and refused unless it is a regular file: a
  // FIFO or a device could hold the import forever or feed it without end.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw ImportError("cannot open " + path + ": " + std::strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    throw ImportError(
        "not a regular file (a FIFO, a device or a socket): the table must be a file on disk");
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file =
      flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    throw ImportError("cannot open " + path + ": " + std::strerror(errno));
  }
  std::unique_ptr<std::FILE, FileClose> stream(file);
  return read_table_stream(stream.get());
}

void check_header(const LabTable& table) {
  for (std::size_t c = 0; c < table.header.size(); ++c) {
    if (table.header[c].empty() && c + 1 < table.header.size())
      throw ImportError("column " + std::to_string(c + 1) + " of the header has no name" +
                        (table.delimiter != '\0' ? " (the " + delimiter_name(table.delimiter) +
                                                       " separates the columns)"
                                                 : std::string()));
    for (std::size_t d = 0; d < c; ++d)
      if (!table.header[c].empty() && table.header[c] == table.header[d])
        throw ImportError("column '" + table.header[c] + "' appears twice in the header");
  }
}

std::string table_layout(const LabTable& table) {
  if (table.delimiter == '\0') return "sheet '" + table.sheet + "' of a workbook";
  return delimiter_name(table.delimiter) + "-separated" +
         (table.had_bom ? ", byte-order mark skipped" : "");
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
