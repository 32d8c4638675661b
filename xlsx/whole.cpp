#include "xlsx/whole.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "xlsx/writer.h"

namespace {

// The parts that libxlsxwriter puts into every workbook, beside one
// xl/worksheets/sheetN.xml for each sheet.
constexpr const char* parts_of_every_book[] = {
    "[Content_Types].xml", "_rels/.rels",   "xl/_rels/workbook.xml.rels", "xl/workbook.xml",
    "xl/theme/theme1.xml", "xl/styles.xml", "docProps/core.xml",          "docProps/app.xml",
};

// The zip reader's file functions, over the DOS handle of the new file.
struct read_back {
  int handle;
  bool failed;
};

voidpf open_file(voidpf opaque, const void*, int) { return opaque; }

uLong read_file(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* f = static_cast<read_back*>(stream);
  uLong total = 0;
  while (total < size) {
    const uLong left = size - total;
    const int count = left > 0x10000 ? 0x10000 : static_cast<int>(left);
    int done = 0;
    if (dos_read(f->handle, static_cast<char*>(buffer) + total, count, &done) != dos_error::none) {
      f->failed = true;
      break;
    }
    if (done == 0) break;
    total += static_cast<uLong>(done);
  }
  return total;
}

uLong write_file(voidpf, voidpf stream, const void*, uLong) {
  static_cast<read_back*>(stream)->failed = true;
  return 0;
}

ZPOS64_T tell_file(voidpf, voidpf stream) {
  auto* f = static_cast<read_back*>(stream);
  std::int32_t at = 0;
  if (dos_seek(f->handle, 0, 1, &at) != dos_error::none) {
    f->failed = true;
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(at);
}

long seek_file(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<read_back*>(stream);
  const int method = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                     : origin == ZLIB_FILEFUNC_SEEK_CUR ? 1
                                                        : 2;
  // The positions of the DOS functions are signed 32-bit numbers.
  if (offset > 0x7fffffffu && method != 1) return -1;
  std::int32_t at = 0;
  if (dos_seek(f->handle, static_cast<std::int32_t>(offset), method, &at) != dos_error::none) {
    f->failed = true;
    return -1;
  }
  return 0;
}

int close_file(voidpf, voidpf) { return 0; }

int error_of(voidpf, voidpf stream) { return static_cast<read_back*>(stream)->failed ? 1 : 0; }

// The start and the end of a part, as far as the check of its document
// needs them.
constexpr std::size_t head_size = 512;
constexpr std::size_t tail_size = 128;

// A part's content is a whole XML document: after the declaration, a root
// element that its last tag closes (the root's name is in the head).
bool whole_document(const std::string& head, const std::string& tail) {
  std::size_t at = 0;
  if (head.compare(0, 5, "<?xml") == 0) {
    at = head.find("?>");
    if (at == std::string::npos) return false;
    at += 2;
  }
  at = head.find('<', at);
  if (at == std::string::npos) return false;
  const std::size_t name_end = head.find_first_of(" \t\r\n/>", at + 1);
  if (name_end == std::string::npos || name_end == at + 1) return false;
  const std::string closing = "</" + head.substr(at + 1, name_end - at - 1) + ">";
  std::size_t end = tail.size();
  while (end > 0 && (tail[end - 1] == '\n' || tail[end - 1] == '\r' || tail[end - 1] == ' ' ||
                     tail[end - 1] == '\t'))
    --end;
  return end >= closing.size() && tail.compare(end - closing.size(), closing.size(), closing) == 0;
}

// How often the tags of a cell and of a row open in a stream of chunks.
class tag_count {
 public:
  void take(const char* bytes, std::size_t count) {
    // A tag that starts in the end of the chunks before and ends in this
    // one; one that ends before was counted there.
    if (!carry_.empty()) {
      std::string joint = carry_;
      joint.append(bytes, std::min(count, carry_size));
      for (std::size_t at = 0; at < carry_.size(); ++at) {
        if (joint[at] != '<') continue;
        const std::string_view rest = std::string_view(joint).substr(at);
        if (at + 3 > carry_.size() && rest.substr(0, 3) == "<c ") ++cells_;
        if (at + 5 > carry_.size() && rest.substr(0, 5) == "<row ") ++rows_;
      }
    }
    // The tags within the chunk.
    const char* end = bytes + count;
    for (const char* p = bytes;
         (p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))));
         ++p) {
      const std::size_t left = static_cast<std::size_t>(end - p);
      if (left >= 3 && p[1] == 'c' && p[2] == ' ') ++cells_;
      if (left >= 5 && std::memcmp(p, "<row ", 5) == 0) ++rows_;
    }
    carry_.append(bytes, count < carry_size ? count : carry_size);
    if (count >= carry_size) carry_.assign(end - carry_size, carry_size);
    if (carry_.size() > carry_size) carry_.erase(0, carry_.size() - carry_size);
  }
  std::uint64_t cells() const { return cells_; }
  std::uint64_t rows() const { return rows_; }

 private:
  static constexpr std::size_t carry_size = 4;  // the longer tag, less one
  std::string carry_;
  std::uint64_t cells_ = 0;
  std::uint64_t rows_ = 0;
};

// Reads the current entry in full; false when it does not read back whole
// (its size, its checksum) or is no whole document. The cells and rows of
// a sheet are counted into `tags` when given.
bool entry_is_whole(const zip_reader_calls& zip, unzFile book, std::uint64_t size,
                    tag_count* tags) {
  if (zip.unzOpenCurrentFile(book) != UNZ_OK) return false;
  std::string head;
  std::string tail;
  std::uint64_t total = 0;
  char buffer[16384];
  bool whole = true;
  for (;;) {
    const int got = zip.unzReadCurrentFile(book, buffer, sizeof buffer);
    if (got < 0) {
      whole = false;
      break;
    }
    if (got == 0) break;
    const auto count = static_cast<std::size_t>(got);
    total += count;
    if (tags) tags->take(buffer, count);
    if (head.size() < head_size) head.append(buffer, std::min(count, head_size - head.size()));
    if (count >= tail_size) {
      tail.assign(buffer + count - tail_size, tail_size);
    } else {
      tail.append(buffer, count);
      if (tail.size() > tail_size) tail.erase(0, tail.size() - tail_size);
    }
    if (total > size) {
      whole = false;
      break;
    }
  }
  // The checksum is compared when the entry is closed after its last byte.
  if (zip.unzCloseCurrentFile(book) != UNZ_OK) whole = false;
  return whole && total == size && whole_document(head, tail);
}

}  // namespace

bool xlsx_book_is_whole(int handle, const std::vector<xlsx_sheet_count>& sheets) {
  const zip_reader_calls* zip = load_zip_reader();
  if (!zip) return false;
  read_back file = {handle, false};
  zlib_filefunc64_def functions = {open_file, read_file,  write_file, tell_file,
                                   seek_file, close_file, error_of,   &file};
  unzFile book = zip->unzOpen2_64("workbook", &functions);
  if (!book) return false;

  std::vector<std::string> wanted(std::begin(parts_of_every_book), std::end(parts_of_every_book));
  const std::size_t first_sheet = wanted.size();
  for (std::size_t i = 1; i <= sheets.size(); ++i)
    wanted.push_back("xl/worksheets/sheet" + std::to_string(i) + ".xml");
  std::vector<bool> found(wanted.size(), false);

  bool whole = true;
  int status = zip->unzGoToFirstFile(book);
  while (whole && status == UNZ_OK) {
    unz_file_info64 info = {};
    char name[256];
    if (zip->unzGetCurrentFileInfo64(book, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      whole = false;
      break;
    }
    std::size_t part = wanted.size();
    for (std::size_t i = 0; i < wanted.size(); ++i)
      if (wanted[i] == name) part = i;
    if (part < wanted.size()) {
      whole = !found[part];  // each part once
      found[part] = true;
    }
    tag_count tags;
    const bool is_sheet = part >= first_sheet && part < wanted.size();
    whole = whole && entry_is_whole(*zip, book, info.uncompressed_size, is_sheet ? &tags : nullptr);
    if (whole && is_sheet) {
      const xlsx_sheet_count& given = sheets[part - first_sheet];
      whole = tags.cells() == given.cells && tags.rows() == given.rows;
    }
    if (whole) status = zip->unzGoToNextFile(book);
  }
  if (status != UNZ_END_OF_LIST_OF_FILE) whole = false;
  zip->unzClose(book);
  for (const bool f : found)
    if (!f) whole = false;
  return whole && !file.failed;
}
