// Writing small workbooks for the tests.
#include "import/workbook_fixture.h"

#include <zip.h>

#include <stdexcept>

namespace qdl::test {

// The archive is opened with ZIP_TRUNCATE, so any file already at `path` is replaced and not added
// to. Each part becomes one entry named by its first member. On any failure the archive is
// discarded instead of written, and a runtime_error names the part and the path.
void write_archive(const std::string& path, const ArchiveParts& parts) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path);
  for (const auto& [name, content] : parts) {
    // The archive copies the content when it is closed; the parts outlive it.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    // If zip_file_add fails, the source is still owned here and not by the archive, so it is freed
    // before the archive is discarded.
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name + " to " + path);
    }
  }
  // zip_close is the step that reads the buffers and writes the file. When it fails, the handle
  // stays open, so it is discarded before throwing.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path);
  }
}

namespace {

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRelations =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Only '&' and '<' are replaced, which is enough for element text such as the <t> of a shared
// string. Quotes are kept, so the result is not fit for attribute values. For example, "a<b&c"
// becomes "a&lt;b&amp;c".
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Sheet i takes the number n = i + 1 for its sheetId, its relationship id rIdn and its part
// sheetn.xml, so all three agree. Parts come in a fixed order: the sheets, then shared strings,
// then styles, then workbook.xml and its relations last. Tests rely on this order: with one sheet
// and no styles, parts[0] is the sheet and the workbook part is second to last. Sheet names and
// rows go in unescaped.
ArchiveParts workbook_parts(const std::vector<WorkbookSheet>& sheets,
                            const std::vector<std::string>& shared, const std::string& styles,
                            bool date1904) {
  ArchiveParts parts;
  std::string workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<workbook xmlns=\"" +
      kMain + "\" xmlns:r=\"" + kRelations + "\">" +
      (date1904 ? "<workbookPr date1904=\"1\"/>" : "") + "<sheets>";
  std::string relations =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\"" +
                (sheets[i].hidden ? " state=\"hidden\"" : "") + " r:id=\"rId" + n + "\"/>";
    relations += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelations +
                 "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml",
                       "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"" + kMain + "\"><sheetData>" +
                           sheets[i].rows + "</sheetData></worksheet>");
  }
  workbook += "</sheets></workbook>";
  // The fixed ids rIdS and rIdT cannot clash with the numbered rIdn of the sheets.
  if (!shared.empty()) {
    relations += "<Relationship Id=\"rIdS\" Type=\"" + kRelations +
                 "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    std::string strings = "<?xml version=\"1.0\"?>\n<sst xmlns=\"" + kMain + "\">";
    for (const std::string& s : shared) strings += "<si><t>" + escaped(s) + "</t></si>";
    parts.emplace_back("xl/sharedStrings.xml", strings + "</sst>");
  }
  if (!styles.empty()) {
    relations +=
        "<Relationship Id=\"rIdT\" Type=\"" + kRelations + "/styles\" Target=\"styles.xml\"/>";
    parts.emplace_back("xl/styles.xml", "<?xml version=\"1.0\"?>\n<styleSheet xmlns=\"" + kMain +
                                            "\">" + styles + "</styleSheet>");
  }
  parts.emplace_back("xl/workbook.xml", workbook);
  parts.emplace_back("xl/_rels/workbook.xml.rels", relations + "</Relationships>");
  return parts;
}

// The workbook has no styles part and uses the 1900 date system.
ArchiveParts one_sheet(const std::string& rows, const std::vector<std::string>& shared) {
  return workbook_parts({WorkbookSheet{"Sheet1", rows}}, shared);
}

}  // namespace qdl::test
