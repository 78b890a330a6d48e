// Fuzz target: any bytes as one XML part of an .xlsx workbook whose other
// parts are sound. The first byte chooses the part (the sheet, the shared
// strings, the styles or the workbook's list of sheets); the rest is its
// text. The workbook is written with libzip, its parts stored unpacked, and
// read as the import reads it.
#include <zip.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "import/workbook_table.h"

namespace {

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRelations =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

bool write_workbook(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& parts) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) return false;
  for (const auto& [name, content] : parts) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  return zip_close(archive) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::pair<std::string, std::string>> parts{
      {"xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRelations +
                              "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                              "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           kRelations + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"" + kMain +
           "\"><sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c><c><v>1</v></c></row>"
           "<row r=\"2\"><c s=\"1\"><v>45000</v></c></row></sheetData></worksheet>"},
      {"xl/sharedStrings.xml", "<sst xmlns=\"" + kMain + "\"><si><t>id</t></si></sst>"},
      {"xl/styles.xml", "<styleSheet xmlns=\"" + kMain +
                            "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>"
                            "</styleSheet>"},
  };
  const std::array<std::size_t, 4> fuzzed{2, 3, 4, 0};
  parts[fuzzed[data[0] % fuzzed.size()]].second = text;
  const std::string path = qdl::fuzz::scratch_directory() + "/table.xlsx";
  if (!write_workbook(path, parts)) return 0;
  try {
    // Small bounds, so that a run stays quick whatever the input holds.
    static_cast<void>(qdl::read_workbook_table(path, std::nullopt,
                                               qdl::WorkbookLimits{std::uint64_t{1} << 20, 10000}));
  } catch (const qdl::ImportError&) {
  }
  return 0;
}
