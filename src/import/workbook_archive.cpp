// Reading the parts of a workbook: libzip for the archive, expat for the XML.
#include "import/workbook_archive.h"

#include <expat.h>
#include <zip.h>

#include <array>

#include "core/interruption.h"
#include "import/lab_table.h"

namespace qdl {
namespace {

// Deleters that let unique_ptr close the zip entry and free the parser on every path, including
// throws.
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct XmlParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Names arrive as "namespace|local" with a namespace, else as "local".
constexpr char kNamespaceSeparator = '|';

// For example, "uri|row" gives "row", and a name without a namespace is returned whole. Attribute
// names are reduced the same way.
std::string local_name(const XML_Char* name) {
  const std::string full(name);
  const auto cut = full.rfind(kNamespaceSeparator);
  return cut == std::string::npos ? full : full.substr(cut + 1);
}

// Once the reader has failed, every later element, end tag and text is ignored, so a handler never
// runs on a failed reader.
void XMLCALL on_xml_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& reader = *static_cast<XmlPartReader*>(data);
  if (!reader.failure().empty()) return;
  XmlAttributes list;
  // Expat passes attributes as name and value in turn, ending with a null name.
  for (const XML_Char** a = attributes; *a != nullptr; a += 2)
    list.emplace_back(local_name(a[0]), a[1]);
  reader.start(local_name(name), list);
}

void XMLCALL on_xml_end(void* data, const XML_Char* name) {
  auto& reader = *static_cast<XmlPartReader*>(data);
  if (reader.failure().empty()) reader.end(local_name(name));
}

void XMLCALL on_xml_text(void* data, const XML_Char* text, int length) {
  auto& reader = *static_cast<XmlPartReader*>(data);
  // Text can arrive split over several calls; each piece is passed on as it comes.
  if (reader.failure().empty() && length > 0) reader.text(text, static_cast<std::size_t>(length));
}

// A workbook's parts never declare a document type; one that does could
// declare entities that expand without end.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlPartReader*>(data)->fail(
      "it declares a document type, which no workbook part does (entities are not read)");
}

void XMLCALL on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
  static_cast<XmlPartReader*>(data)->fail("it declares an entity (entities are not read)");
}

std::string zip_reason(zip_error_t* error) {
  return zip_error_strerror(error);
}

}  // namespace

// Only the first reason is kept. Stopping the attached parser as non-resumable makes the XML_Parse
// call under way fail, and parse then reports this reason. Before attach, the reason is only
// stored.
void XmlPartReader::fail(std::string reason) {
  if (!failure_.empty()) return;
  failure_ = std::move(reason);
  if (parser_ != nullptr) XML_StopParser(parser_, XML_FALSE);
}

// The first attribute with that local name wins. A missing attribute and an empty one both give
// "".
std::string attribute(const XmlAttributes& attributes, const std::string& name) {
  for (const auto& [key, value] : attributes)
    if (key == name) return value;
  return "";
}

void ZipClose::operator()(zip* archive) const {
  // No change was made, so the archive is closed without writing.
  zip_discard(archive);  // opened read-only: nothing to write back
}

// An exact number of MiB is shown in MiB, anything else in bytes. For example, 67108864 gives "64
// MiB" and 1000 gives "1000 bytes".
std::string byte_count(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                           : std::to_string(bytes) + " bytes";
}

WorkbookArchive::WorkbookArchive(const std::string& path, std::uint64_t most_unpacked)
    : most_unpacked_(most_unpacked) {
  int code = 0;
  // ZIP_CHECKCONS asks libzip to check the archive's consistency when opening, so a damaged
  // archive fails here.
  zip_t* opened = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (opened == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string reason = zip_reason(&error);
    zip_error_fini(&error);
    throw ImportError("not a readable .xlsx workbook (its zip archive cannot be opened: " + reason +
                      ")");
  }
  // The archive is owned, and so discarded, only once opening has succeeded.
  archive_.reset(opened);
}

bool WorkbookArchive::has(const std::string& part) const {
  // Part names are looked up without regard to case, both here and in parse.
  return zip_name_locate(archive_.get(), part.c_str(), ZIP_FL_NOCASE) >= 0;
}

void WorkbookArchive::parse(const std::string& part, XmlPartReader& reader) {
  const zip_int64_t index = zip_name_locate(archive_.get(), part.c_str(), ZIP_FL_NOCASE);
  if (index < 0) throw ImportError("the workbook has no part " + part + ": not an .xlsx workbook");
  const auto entry = static_cast<zip_uint64_t>(index);
  zip_stat_t stat;
  zip_stat_init(&stat);
  const std::string too_big = "the workbook unpacks to more than " + byte_count(most_unpacked_) +
                              " (at " + part +
                              "): refused, as a zip bomb would be; a lab's table unpacks to a "
                              "few MB";
  // The entry's declared size is checked before anything is unpacked. Subtracting from the limit
  // avoids overflow, because unpacked_ never stays above most_unpacked_ without a throw. The bytes
  // actually unpacked are counted again while reading.
  if (zip_stat_index(archive_.get(), entry, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
      stat.size > most_unpacked_ - unpacked_)
    throw ImportError(too_big);
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive_.get(), entry, 0));
  if (!file)
    throw ImportError("the workbook's part " + part +
                      " cannot be read: " + zip_reason(zip_get_error(archive_.get())));

  // With a separator, expat reports names as "namespace|local", which local_name takes apart.
  std::unique_ptr<XML_ParserStruct, XmlParserFree> parser(
      XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!parser) throw ImportError("the workbook reader could not start");
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), on_xml_start, on_xml_end);
  XML_SetCharacterDataHandler(parser.get(), on_xml_text);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
  XML_SetEntityDeclHandler(parser.get(), on_entity_declaration);
  // Parameter entities are never read, and together with the doctype and entity handlers this
  // keeps entity expansion out of every part.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // Attaching lets XmlPartReader::fail stop this parser from inside a handler.
  reader.attach(parser.get());

  std::array<char, 65536> buffer{};
  for (;;) {
    stop_if_interrupted();
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0)
      throw ImportError("the workbook's part " + part +
                        " is damaged: " + zip_reason(zip_file_get_error(file.get())));
    // The count spans every part parsed through this archive, so the limit bounds the whole
    // workbook and not each part.
    unpacked_ += static_cast<std::uint64_t>(got);
    if (unpacked_ > most_unpacked_) throw ImportError(too_big);
    // A read of zero bytes marks the end. Passing it as the final chunk lets expat report a
    // document left unclosed.
    const bool last = got == 0;
    if (XML_Parse(parser.get(), buffer.data(), static_cast<int>(got),
                  last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      // Stopping the parser also makes XML_Parse fail, so a recorded reason is reported before it
      // could be taken for malformed XML.
      if (!reader.failure().empty())
        throw ImportError("the workbook's part " + part + " is refused: " + reader.failure());
      throw ImportError("the workbook's part " + part + " is not well-formed XML (line " +
                        std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                        XML_ErrorString(XML_GetErrorCode(parser.get())) + ")");
    }
    // A failure recorded during a chunk that still parsed is reported as well, before any further
    // reading.
    if (!reader.failure().empty())
      throw ImportError("the workbook's part " + part + " is refused: " + reader.failure());
    if (last) break;
  }
}

}  // namespace qdl
