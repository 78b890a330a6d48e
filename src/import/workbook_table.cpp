// Reading one sheet of an .xlsx workbook into a lab's table: the workbook's
// list of sheets and its relationships find the sheet's part; the shared
// strings and the cell formats give each cell its text.
#include "import/workbook_table.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include "import/text_fields.h"
#include "import/workbook_archive.h"
#include "import/workbook_cells.h"

namespace qdl {
namespace {

const std::string kWorkbookPart = "xl/workbook.xml";

// The most text one cell or shared string may hold. A spreadsheet cell
// holds at most 32,767 characters (up to 4 bytes each in UTF-8); a longer
// text is not a lab's, and would only hold memory.
constexpr std::size_t kLongestCellText = std::size_t{1} << 20;

// Appends the text of a cell to `value`; false when it grows too long.
bool append_cell_text(std::string& value, const char* data, std::size_t length) {
  // The whole cell is checked, not just this piece, because expat may deliver one element's text
  // in several calls. The check comes before the append, so a value never grows past
  // kLongestCellText.
  if (value.size() + length > kLongestCellText) return false;
  value.append(data, length);
  return true;
}

const char* const kCellTooLong = "a cell holds more than 1 MiB of text: it is not a lab's table";
const std::string kWorkbookRelations = "xl/_rels/workbook.xml.rels";

// The relation is the sheet's r:id. Attributes come by local name, so "id" finds it.
struct SheetEntry {
  std::string name;
  std::string relation;  // the id of its relationship
  bool hidden;
};

// xl/workbook.xml: the sheets in the order of their tabs, and the date system.
class SheetListReader : public XmlPartReader {
 public:
  // Sheets are kept in document order, which is the order of the tabs, so chosen_sheet can take
  // the first visible one.
  std::vector<SheetEntry> sheets;
  bool date1904 = false;

  void start(const std::string& name, const XmlAttributes& attributes) override {
    if (name == "sheet") {
      const std::string state = attribute(attributes, "state");
      sheets.push_back(SheetEntry{attribute(attributes, "name"), attribute(attributes, "id"),
                                  state == "hidden" || state == "veryHidden"});
    } else if (name == "workbookPr") {
      const std::string flag = attribute(attributes, "date1904");
      // Only "1" or "true" selects the 1904 system. An absent or other value keeps the 1900
      // system.
      date1904 = flag == "1" || flag == "true";
    }
  }
  void end(const std::string&) override {}
  void text(const char*, std::size_t) override {}
};

struct Relation {
  std::string type;
  std::string target;
};

// A relationships part: each id's type and target.
class RelationsReader : public XmlPartReader {
 public:
  // A repeated Id replaces the earlier relation.
  std::map<std::string, Relation> relations;

  void start(const std::string& name, const XmlAttributes& attributes) override {
    if (name == "Relationship")
      relations[attribute(attributes, "Id")] =
          Relation{attribute(attributes, "Type"), attribute(attributes, "Target")};
  }
  void end(const std::string&) override {}
  void text(const char*, std::size_t) override {}
};

// The texts of a string item (<si>) or an inline string (<is>): its <t>
// runs joined, the phonetic guides (<rPh>) left out.
class RunText {
 public:
  void start(const std::string& name) {
    // phonetic_ counts rather than flags, so a <t> inside a guide stays unwanted until its
    // enclosing <rPh> closes.
    if (name == "rPh") ++phonetic_;
    if (name == "t") in_text_ = true;
  }
  void end(const std::string& name) {
    if (name == "rPh") --phonetic_;
    if (name == "t") in_text_ = false;
  }
  bool wanted() const { return in_text_ && phonetic_ == 0; }

 private:
  int phonetic_ = 0;
  bool in_text_ = false;
};

class SharedStringsReader : public XmlPartReader {
 public:
  explicit SharedStringsReader(std::size_t most) : most_(most) {}
  std::vector<std::string> strings;

  void start(const std::string& name, const XmlAttributes&) override {
    if (name == "si") {
      // The limit is checked before the new item is added, so strings never exceeds most_. After
      // fail() nothing more is added, because the parse ends.
      if (strings.size() == most_) {
        fail("it holds more than " + std::to_string(most_) + " strings");
        return;
      }
      strings.emplace_back();
      in_item_ = true;
    }
    runs_.start(name);
  }
  void end(const std::string& name) override {
    runs_.end(name);
    if (name == "si") in_item_ = false;
  }
  void text(const char* data, std::size_t length) override {
    // Text outside an <si> is dropped by in_item_, even though runs_ sees every element of the
    // part.
    if (in_item_ && runs_.wanted() && !append_cell_text(strings.back(), data, length))
      fail(kCellTooLong);
  }

 private:
  std::size_t most_;
  bool in_item_ = false;
  RunText runs_;
};

// xl/styles.xml: for each cell format (the s of a cell), whether it shows
// a number as a date.
class CellFormatsReader : public XmlPartReader {
 public:
  std::vector<bool> shows_date;

  void start(const std::string& name, const XmlAttributes& attributes) override {
    if (name == "numFmt") {
      // A custom format is found only when its numFmt comes before the xf that uses it. Otherwise
      // the code is "", and an id of 164 or more does not count as a date.
      codes_[number(attribute(attributes, "numFmtId"))] = attribute(attributes, "formatCode");
    } else if (name == "cellXfs") {
      in_cell_formats_ = true;
    } else if (name == "xf" && in_cell_formats_) {
      const int id = number(attribute(attributes, "numFmtId"));
      const auto code = codes_.find(id);
      shows_date.push_back(is_date_format(id, code == codes_.end() ? "" : code->second));
    }
  }
  void end(const std::string& name) override {
    if (name == "cellXfs") in_cell_formats_ = false;
  }
  void text(const char*, std::size_t) override {}

 private:
  // A missing or unreadable number is 0, because from_chars leaves value untouched on failure.
  // Format 0 does not show a date.
  static int number(const std::string& text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  }
  std::map<int, std::string> codes_;
  bool in_cell_formats_ = false;
};

// What a sheet's cells are read with.
struct CellContext {
  // These point into readers owned by read_workbook_table, which must outlive the SheetRowsReader.
  const std::vector<std::string>* strings;
  const std::vector<bool>* shows_date;
  bool date1904;
  std::size_t most_cells;
};

// The sheet's rows into a table: the first row with a value is the header.
class SheetRowsReader : public XmlPartReader {
 public:
  SheetRowsReader(const CellContext& context, LabTable& table) : context_(context), table_(table) {}

  bool header_read() const { return header_read_; }

  void start(const std::string& name, const XmlAttributes& attributes) override {
    if (name == "row") {
      start_row(attribute(attributes, "r"));
    } else if (name == "c") {
      start_cell(attributes);
    } else if (name == "v") {
      in_value_ = true;
    } else if (name == "is") {
      in_inline_ = true;
    }
    // runs_ is fed only inside <is>, so the <t> of a formula or a value outside it has no effect.
    if (in_inline_) runs_.start(name);
  }

  void end(const std::string& name) override {
    // runs_ ends before in_inline_ is cleared, so the closing </t> and </is> still reach it. A
    // cell closes before its row does.
    if (in_inline_) runs_.end(name);
    if (name == "v") in_value_ = false;
    if (name == "is") in_inline_ = false;
    if (name == "c") end_cell();
    if (name == "row") end_row();
  }

  void text(const char* data, std::size_t length) override {
    // Only <v> text and the wanted runs of an <is> are kept, so a formula's own <f> text is
    // ignored and the cell gives its last value.
    if (in_cell_ && (in_value_ || (in_inline_ && runs_.wanted())) &&
        !append_cell_text(value_, data, length))
      fail(kCellTooLong);
  }

 private:
  void start_row(const std::string& number) {
    // A row without r is the one after the last. An r that does not parse completely becomes 0 and
    // is refused. For example, after row 3, r="5" is read, but r="3" or r="x" fails.
    int row = row_ + 1;
    if (!number.empty()) {
      const auto parsed = std::from_chars(number.data(), number.data() + number.size(), row);
      if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) row = 0;
    }
    if (row <= row_ || row > kWorkbookRows) {
      fail("row '" + number + "' is not a row number after row " + std::to_string(row_));
      return;
    }
    row_ = row;
    // Columns count again from the new row's start. fields_ is cleared because end_row leaves it
    // in place for a blank row.
    column_ = 0;
    fields_.clear();
  }

  void start_cell(const XmlAttributes& attributes) {
    const std::string reference = attribute(attributes, "r");
    // A cell without r follows the previous one. For example, in row 7, "C7" is column 3, while
    // "C8" or "7C" fails.
    int column = column_ + 1;
    if (!reference.empty()) {
      const auto place = cell_place(reference);
      if (!place || place->row != row_) {
        fail("cell '" + reference + "' is not a cell of row " + std::to_string(row_));
        // in_cell_ stays false after a failure, so end_cell ignores this cell.
        return;
      }
      column = place->column;
    }
    if (column <= column_ || column > kWorkbookColumns) {
      fail("cell " + column_letters(column) + std::to_string(row_) + " comes after cell " +
           column_letters(column_) + std::to_string(row_));
      return;
    }
    column_ = column;
    type_ = attribute(attributes, "t");
    const std::string style = attribute(attributes, "s");
    // style_ is reset first, since from_chars leaves it unchanged when s is missing or bad.
    style_ = 0;
    std::from_chars(style.data(), style.data() + style.size(), style_);
    value_.clear();
    in_cell_ = true;
  }

  void end_cell() {
    // This is false when start_cell refused the cell.
    if (!in_cell_) return;
    in_cell_ = false;
    const std::string text = trimmed(cell_text());
    // Failure is checked after cell_text, which may itself call fail(). A blank cell is not
    // stored.
    if (!failure().empty() || text.empty()) return;
    // Columns only increase, so this only grows the row, and skipped columns become blank. For
    // example, cells A and C give three fields, with B empty.
    fields_.resize(static_cast<std::size_t>(column_));
    fields_.back() = text;
  }

  // The text the sheet shows for the cell just read.
  std::string cell_text() {
    // A cell of any type may come without a value: it is blank.
    if (trimmed(value_).empty()) return "";
    const std::string where = column_letters(column_) + std::to_string(row_);
    // The index must be all digits and within the shared strings read. With no shared strings
    // part, every "s" cell fails.
    if (type_ == "s") {
      std::size_t index = 0;
      const std::string digits = trimmed(value_);
      const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), index);
      if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() ||
          index >= context_.strings->size()) {
        fail("cell " + where + " names shared string '" + digits + "', which the workbook lacks");
        return "";
      }
      return (*context_.strings)[index];
    }
    if (type_ == "b") {
      const std::string flag = trimmed(value_);
      // Anything other than 1 or 0 is kept as written.
      return flag == "1" ? "TRUE" : flag == "0" ? "FALSE" : flag;
    }
    // Only the date part before any 'T' is kept. The trimming happens in end_cell.
    if (type_ == "d") return value_.substr(0, value_.find('T'));
    if (!type_.empty() && type_ != "n") return value_;  // inlineStr, str (a formula's), e
    const std::string digits = trimmed(value_);
    if (digits.empty()) return "";
    double number = 0.0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) {
      fail("cell " + where + " holds '" + digits + "' as a number, which it is not");
      return "";
    }
    // A date appears only when s names a read cell format that shows a date, and the serial lies
    // within range. Otherwise the number is shown. For example, 3e6 in a date format stays
    // "3000000".
    if (style_ >= 0 && static_cast<std::size_t>(style_) < context_.shows_date->size() &&
        (*context_.shows_date)[static_cast<std::size_t>(style_)])
      if (const auto date = serial_date(number, context_.date1904)) return *date;
    return number_as_shown(number);
  }

  void end_row() {
    const bool any = std::any_of(fields_.begin(), fields_.end(),
                                 [](const std::string& f) { return !f.empty(); });
    // A row with no value is skipped, so the first row with one becomes the header.
    if (!failure().empty() || !any) return;
    if (!header_read_) {
      header_read_ = true;
      table_.header = std::move(fields_);
      // The header's cells count toward the limit as well.
      cells_ = table_.header.size();
      return;
    }
    // Short rows are padded to the header's width, so each row counts at least that many cells.
    // Longer rows keep their extra cells.
    if (fields_.size() < table_.header.size()) fields_.resize(table_.header.size());
    // This is a running total over the whole sheet. For example, with a 4-cell header and the
    // default limit of 4194304, about a million padded rows fit.
    cells_ += fields_.size();
    if (cells_ > context_.most_cells) {
      fail("the sheet holds more than " + std::to_string(context_.most_cells) +
           " cells: it is not a lab's table");
      return;
    }
    // Each row keeps its row number in the sheet, not its position in the table.
    table_.rows.push_back(TableRow{row_, std::move(fields_)});
  }

  CellContext context_;
  LabTable& table_;
  bool header_read_ = false;
  std::size_t cells_ = 0;
  int row_ = 0;
  int column_ = 0;
  std::vector<std::string> fields_;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
  RunText runs_;
  std::string type_;
  int style_ = 0;
  std::string value_;
};

// The part a relationship's target names: relative to xl/, or from the
// archive's root when it starts with '/'.
std::string part_of_target(const std::string& target) {
  // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and "/xl/x.xml" becomes
  // "xl/x.xml". An empty target becomes "xl/".
  return target.compare(0, 1, "/") == 0 ? target.substr(1) : "xl/" + target;
}

// The part of the relationship whose type ends in `/kind`, or `fallback`.
std::string related_part(const std::map<std::string, Relation>& relations, const std::string& kind,
                         const std::string& fallback) {
  // The map is walked in order of Id, so the first matching Id wins. The size test requires
  // something before the slash.
  for (const auto& [id, relation] : relations) {
    const std::string ending = "/" + kind;
    if (relation.type.size() > ending.size() &&
        relation.type.compare(relation.type.size() - ending.size(), ending.size(), ending) == 0)
      return part_of_target(relation.target);
  }
  return fallback;
}

const SheetEntry& chosen_sheet(const std::vector<SheetEntry>& sheets,
                               const std::optional<std::string>& wanted) {
  if (sheets.empty()) throw ImportError("the workbook lists no sheet");
  // Without a name, the first visible tab is chosen. When every sheet is hidden, the first one is
  // taken anyway.
  if (!wanted) {
    for (const SheetEntry& s : sheets)
      if (!s.hidden) return s;
    return sheets.front();
  }
  std::string names;
  for (const SheetEntry& s : sheets) {
    // The match is exact and case-sensitive. On a miss, the error lists every sheet's name.
    if (s.name == *wanted) return s;
    names += (names.empty() ? "'" : ", '") + s.name + "'";
  }
  throw ImportError("the workbook has no sheet named '" + *wanted + "' (its sheets: " + names +
                    ")");
}

}  // namespace

LabTable read_workbook_table(const std::string& path, const std::optional<std::string>& sheet,
                             const WorkbookLimits& limits) {
  // One unpack bound is shared by every part parsed below.
  WorkbookArchive archive(path, limits.unpacked_bytes);
  if (!archive.has(kWorkbookPart))
    throw ImportError("the zip archive has no " + kWorkbookPart + ": it is not an .xlsx workbook");
  SheetListReader sheet_list;
  archive.parse(kWorkbookPart, sheet_list);
  RelationsReader relations;
  // The relations part is optional here, but without it no sheet can be located, and the lookup
  // below throws.
  if (archive.has(kWorkbookRelations)) archive.parse(kWorkbookRelations, relations);

  const SheetEntry& entry = chosen_sheet(sheet_list.sheets, sheet);
  const auto relation = relations.relations.find(entry.relation);
  if (relation == relations.relations.end())
    throw ImportError("the workbook does not say where its sheet '" + entry.name + "' is");
  const std::string sheet_part = part_of_target(relation->second.target);

  // The limit on cells also bounds the number of shared strings.
  SharedStringsReader shared(limits.cells);
  const std::string shared_part =
      related_part(relations.relations, "sharedStrings", "xl/sharedStrings.xml");
  // A missing shared strings or styles part leaves an empty list: "s" cells then fail, and no
  // number shows as a date.
  if (archive.has(shared_part)) archive.parse(shared_part, shared);
  CellFormatsReader formats;
  const std::string styles_part = related_part(relations.relations, "styles", "xl/styles.xml");
  if (archive.has(styles_part)) archive.parse(styles_part, formats);

  LabTable table{'\0', false, {}, {}, entry.name};
  // shared, formats and sheet_list must stay alive through this parse, because the context points
  // into them.
  SheetRowsReader rows(
      CellContext{&shared.strings, &formats.shows_date, sheet_list.date1904, limits.cells}, table);
  archive.parse(sheet_part, rows);
  if (!rows.header_read())
    throw ImportError("the sheet '" + entry.name + "' is empty: it has no header row");
  while (!table.header.empty() && table.header.back().empty()) table.header.pop_back();
  check_header(table);
  return table;
}

}  // namespace qdl
