#include "xlsx/whole.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "xlsx/writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The parts that libxlsxwriter puts into every workbook, beside one
// xl/worksheets/sheetN.xml for each sheet.
constexpr const char* parts_of_every_book[] = {
    "[Content_Types].xml", "_rels/.rels",   "xl/_rels/workbook.xml.rels", "xl/workbook.xml",
    "xl/theme/theme1.xml", "xl/styles.xml", "docProps/core.xml",          "docProps/app.xml",
};

// The zip reader's file functions, over the DOS handle of the new file,
// through a buffer of their own: the zip reader takes the fields of its
// directory a byte at a time, and each would be a read of the file. The
// parts are inflated into a buffer as large. Both are one block, made at
// the first reading back and kept: large enough to be mapped on its own
// rather than taken from the heap, whose room the workbook writer's large
// blocks would then have to clear (as they would after it was given back).
constexpr int read_buffer_size = 65536;
constexpr unsigned part_buffer_size = 65536;

char* read_back_buffers() {
  static const std::unique_ptr<char[]> buffers(new char[read_buffer_size + part_buffer_size]);
  return buffers.get();
}

struct read_back {
  int handle = -1;
  bool failed = false;
  std::int64_t at = 0;          // where the zip reader reads next
  std::int64_t handle_at = -1;  // where the handle stands; -1 when not known
  std::int64_t size = -1;       // of the file, once asked for
  std::int64_t buffer_at = 0;   // where in the file the buffered bytes start
  int buffered = 0;
  char* buffer = nullptr;  // read_buffer_size bytes
};

// The DOS functions take signed 32-bit positions.
constexpr std::int64_t largest_position = 0x7fffffff;

// The buffer filled from the reader's position; false at the end of the
// file or when the file cannot be read.
bool fill(read_back& f) {
  f.buffer_at = f.at;
  f.buffered = 0;
  if (f.at > largest_position) return false;
  if (f.handle_at != f.at) {
    std::int32_t now = 0;
    if (dos_seek(f.handle, static_cast<std::int32_t>(f.at), 0, &now) != dos_error::none) {
      f.failed = true;
      f.handle_at = -1;
      return false;
    }
    f.handle_at = f.at;
  }
  int done = 0;
  if (dos_read(f.handle, f.buffer, read_buffer_size, &done) != dos_error::none) {
    f.failed = true;
    f.handle_at = -1;
    return false;
  }
  f.buffered = done;
  f.handle_at += done;
  return done > 0;
}

voidpf open_file(voidpf opaque, const void*, int) { return opaque; }

uLong read_file(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* f = static_cast<read_back*>(stream);
  auto* out = static_cast<char*>(buffer);
  uLong total = 0;
  while (total < size) {
    if ((f->at < f->buffer_at || f->at >= f->buffer_at + f->buffered) && !fill(*f)) break;
    const auto offset = static_cast<std::size_t>(f->at - f->buffer_at);
    const std::size_t count = std::min(static_cast<std::size_t>(size - total),
                                       static_cast<std::size_t>(f->buffered) - offset);
    // Mostly a field of the directory: a byte or a few.
    if (count <= 8) {
      for (std::size_t i = 0; i < count; ++i) out[total + i] = f->buffer[offset + i];
    } else {
      std::memcpy(out + total, f->buffer + offset, count);
    }
    total += count;
    f->at += static_cast<std::int64_t>(count);
  }
  return total;
}

uLong write_file(voidpf, voidpf stream, const void*, uLong) {
  static_cast<read_back*>(stream)->failed = true;
  return 0;
}

ZPOS64_T tell_file(voidpf, voidpf stream) {
  return static_cast<ZPOS64_T>(static_cast<read_back*>(stream)->at);
}

long seek_file(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<read_back*>(stream);
  std::int64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    base = f->at;
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    if (f->size < 0) {
      std::int32_t end = 0;
      if (dos_seek(f->handle, 0, 2, &end) != dos_error::none) {
        f->failed = true;
        f->handle_at = -1;
        return -1;
      }
      f->size = end;
      f->handle_at = end;
    }
    base = f->size;
  }
  if (offset > static_cast<ZPOS64_T>(largest_position) ||
      base + static_cast<std::int64_t>(offset) > largest_position)
    return -1;
  f->at = base + static_cast<std::int64_t>(offset);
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
    const char* p = bytes;
#if defined(__SSE2__)
    // A sheet has several tags to a cell: sixteen bytes at a time, only a
    // "<" before a "c" or an "r" is looked at.
    const __m128i open = _mm_set1_epi8('<');
    const __m128i c = _mm_set1_epi8('c');
    const __m128i r = _mm_set1_epi8('r');
    for (; end - p > 16; p += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      auto starts = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(here, open),
                        _mm_or_si128(_mm_cmpeq_epi8(next, c), _mm_cmpeq_epi8(next, r)))));
      for (; starts != 0; starts &= starts - 1) take_tag(p + __builtin_ctz(starts), end);
    }
#endif
    for (; (p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))));
         ++p)
      take_tag(p, end);
    carry_.append(bytes, count < carry_size ? count : carry_size);
    if (count >= carry_size) carry_.assign(end - carry_size, carry_size);
    if (carry_.size() > carry_size) carry_.erase(0, carry_.size() - carry_size);
  }
  std::uint64_t cells() const { return cells_; }
  std::uint64_t rows() const { return rows_; }

 private:
  // A tag that starts at p, in the chunk that ends at end.
  void take_tag(const char* p, const char* end) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (left >= 3 && p[1] == 'c' && p[2] == ' ') ++cells_;
    if (left >= 5 && std::memcmp(p, "<row ", 5) == 0) ++rows_;
  }

  static constexpr std::size_t carry_size = 4;  // the longer tag, less one
  std::string carry_;
  std::uint64_t cells_ = 0;
  std::uint64_t rows_ = 0;
};

// Reads the current entry in full; false when it does not read back whole
// (its size, its checksum) or is no whole document. The cells and rows of
// a sheet are counted into `tags` when given.
bool entry_is_whole(const zip_reader_calls& zip, unzFile book, std::uint64_t size, char* buffer,
                    tag_count* tags) {
  if (zip.unzOpenCurrentFile(book) != UNZ_OK) return false;
  std::string head;
  std::string tail;
  std::uint64_t total = 0;
  bool whole = true;
  for (;;) {
    const int got = zip.unzReadCurrentFile(book, buffer, part_buffer_size);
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
  char* const buffers = read_back_buffers();
  read_back file;
  file.handle = handle;
  file.buffer = buffers;
  char* const part_buffer = buffers + read_buffer_size;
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
    whole = whole && entry_is_whole(*zip, book, info.uncompressed_size, part_buffer,
                                    is_sheet ? &tags : nullptr);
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
