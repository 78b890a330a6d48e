// A lab's table as text: a header row and data rows, each with the line it
// starts on, read with libcsv.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace qdl {

// A fault of the whole table or of the options against it; nothing is
// written when one is found.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TableRow {
  int line;  // line of the file the row starts on, 1 for the header
  std::vector<std::string> fields;
};

struct LabTable {
  char delimiter;  // ',', '\t' or ';'; '\0' for a workbook's sheet
  bool had_bom;    // the text began with a UTF-8 byte-order mark (skipped)
  std::vector<std::string> header;
  std::vector<TableRow> rows;
  std::string sheet;  // the workbook sheet it was read from; "" for text
};

// How the table was laid out, for the screen and the logs:
// "semicolon-separated, byte-order mark skipped" or "sheet 'Data' of a
// workbook".
std::string table_layout(const LabTable& table);

// Throws ImportError for a header with a name twice, or without a name in
// a column other than the last.
void check_header(const LabTable& table);

// The separator of a table: whichever of comma, tab and semicolon its
// header line holds most often outside quotes. Throws ImportError when it
// holds none of them or two of them equally often.
char detect_delimiter(const std::string& header_line);

// Reads the text of a table: a UTF-8 byte-order mark at the start is
// skipped, a first line "sep=X" (X a comma, semicolon or tab) names the
// separator, LF and CRLF line ends are both accepted, fields may be quoted,
// and blanks around a field are dropped. Lines that are wholly empty are
// not rows. Throws ImportError for an empty text, a header without names
// or with a name twice, or text the parser cannot read.
LabTable parse_lab_table(const std::string& text);

// Reads the table in the file at `path`.
LabTable read_lab_table(const std::string& path);

// The header's position of the column named `name`, or -1.
int column_index(const LabTable& table, const std::string& name);

// The column names of the header, quoted and joined, for messages.
std::string column_list(const LabTable& table);

}  // namespace qdl
