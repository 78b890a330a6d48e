// The parts of an .xlsx workbook, read from its zip archive with libzip and
// parsed as XML with expat, within a bound on what is unpacked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct zip;
struct XML_ParserStruct;

namespace qdl {

// The most a workbook may unpack to, all parts together. A lab's table
// unpacks to a few MB; a zip bomb unpacks to many GB from a few kB.
constexpr std::uint64_t kWorkbookUnpackedBytes = std::uint64_t{256} << 20;

// A number of bytes for messages: "256 MiB", or "1000 bytes".
std::string byte_count(std::uint64_t bytes);

// The attributes of an element, by local name (namespace prefixes dropped).
using XmlAttributes = std::vector<std::pair<std::string, std::string>>;

// What reads one XML part: called for each element's start and end (by
// local name) and for its text. A reader that finds a fault calls fail(),
// which ends the parse; the fault is then thrown as an ImportError.
class XmlPartReader {
 public:
  virtual ~XmlPartReader() = default;
  virtual void start(const std::string& name, const XmlAttributes& attributes) = 0;
  virtual void end(const std::string& name) = 0;
  virtual void text(const char* data, std::size_t length) = 0;

  void fail(std::string reason);
  const std::string& failure() const { return failure_; }
  void attach(XML_ParserStruct* parser) { parser_ = parser; }

 private:
  XML_ParserStruct* parser_ = nullptr;
  std::string failure_;
};

// The value of the attribute `name`, or "".
std::string attribute(const XmlAttributes& attributes, const std::string& name);

struct ZipClose {
  void operator()(zip* archive) const;
};

class WorkbookArchive {
 public:
  // Opens the archive at `path`; throws ImportError when it is not a zip
  // archive that can be read.
  // At most `most_unpacked` bytes are unpacked from it, all parts together.
  WorkbookArchive(const std::string& path, std::uint64_t most_unpacked);

  bool has(const std::string& part) const;

  // Parses the part with expat into `reader`. Throws ImportError for a
  // missing or damaged part, XML that is not well formed, a document type
  // declaration (the only place entities can be declared: none is
  // wanted), or more unpacked than the bound allows.
  void parse(const std::string& part, XmlPartReader& reader);

 private:
  std::unique_ptr<zip, ZipClose> archive_;
  std::uint64_t most_unpacked_;
  std::uint64_t unpacked_ = 0;
};

}  // namespace qdl
