// The floor of to-xlsx: the least a program does to write a workbook of
// given cells with libxlsxwriter, the library calcconv-batch writes its
// workbooks with, and in the same way (constant memory, each sheet row by
// row). It knows nothing of worksheets: bench.py hands it the cells, number
// formats, column widths, page setup and properties that calcconv-batch's workbook
// holds, read back from that workbook, in a binary form that takes no
// parsing, and checks that the floor's workbook holds the same. What
// calcconv-batch spends beyond it is its own work: reading the worksheet,
// finding each cell's kind, format and width, and making the file durable.
// Like calcconv-batch, the floor reads its workbook back before it counts as
// made: every part inflated and its checksum checked, with minizip.
//
//   bench-xlsx-floor CELLS XLSXFILE
//
// CELLS: "XF1\0", then records, each a kind byte and its fields
// (little-endian; rows and columns from 0; texts NUL-terminated after their
// length):
//   'P'  u16 length, title; u16 length, comments; i64 created (seconds)
//   'F'  u16 length, a number format (the formats are numbered in order)
//   'W'  u16 first column, u16 last column, f64 width
//   'G'  u8 landscape (0 or 1); u16 length, page header: the sheet prints
//        one page wide
//   'N'  u32 row, u16 column, u16 format number, f64 value
//   'S'  u32 row, u16 column, u16 length, text (UTF-8)
#include <unzip.h>
#include <xlsxwriter.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench-xlsx-floor: %s\n", what);
  std::exit(1);
}

// The whole file, NUL-terminated.
unsigned char* read_file(const char* name, std::size_t* size) {
  FILE* f = std::fopen(name, "rb");
  if (!f || std::fseek(f, 0, SEEK_END) != 0) fail("cannot open the cells");
  const long length = std::ftell(f);
  std::rewind(f);
  auto* bytes = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(length) + 1));
  if (!bytes ||
      std::fread(bytes, 1, static_cast<std::size_t>(length), f) != static_cast<std::size_t>(length))
    fail("cannot read the cells");
  std::fclose(f);
  bytes[length] = 0;
  *size = static_cast<std::size_t>(length);
  return bytes;
}

template <typename T>
T take(const unsigned char*& p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  p += sizeof value;
  return value;
}

// A text of the file: its length, then its bytes and a NUL.
char* take_text(const unsigned char*& p) {
  const auto length = take<std::uint16_t>(p);
  char* text = const_cast<char*>(reinterpret_cast<const char*>(p));
  p += length + 1;
  return text;
}

}  // namespace

// Every part of the workbook read in full; minizip checks each part's CRC
// when it is closed.
void read_back(const char* path) {
  unzFile zip = unzOpen64(path);
  if (!zip) fail("cannot open the workbook to read it back");
  static char buffer[65536];
  for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) fail("cannot open a part of the workbook");
    int got = 0;
    while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
    }
    if (got < 0 || unzCloseCurrentFile(zip) != UNZ_OK) fail("a part of the workbook is not whole");
  }
  unzClose(zip);
}

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: bench-xlsx-floor CELLS XLSXFILE");
  std::size_t size = 0;
  const unsigned char* p = read_file(argv[1], &size);
  const unsigned char* const end = p + size;
  if (size < 4 || std::memcmp(p, "XF1", 4) != 0) fail("the cells are none");
  p += 4;

  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(argv[2], &options);
  if (!book) fail("cannot make the workbook");
  lxw_worksheet* sheet = workbook_add_worksheet(book, "FULL");
  lxw_format* formats[256] = {};
  int format_count = 0;
  lxw_doc_properties properties = {};

  while (p < end) {
    switch (*p++) {
      case 'P':
        properties.title = take_text(p);
        properties.comments = take_text(p);
        properties.created = static_cast<time_t>(take<std::int64_t>(p));
        workbook_set_properties(book, &properties);
        break;
      case 'F':
        if (format_count == 256) fail("too many formats");
        formats[format_count] = workbook_add_format(book);
        format_set_num_format(formats[format_count++], take_text(p));
        break;
      case 'W': {
        const auto first = take<std::uint16_t>(p);
        const auto last = take<std::uint16_t>(p);
        worksheet_set_column(sheet, first, last, take<double>(p), nullptr);
        break;
      }
      case 'G': {
        const bool landscape = *p++ != 0;
        if (worksheet_set_header(sheet, take_text(p)) != LXW_NO_ERROR) fail("a header of no form");
        worksheet_fit_to_pages(sheet, 1, 0);
        if (landscape) worksheet_set_landscape(sheet);
        break;
      }
      case 'N': {
        const auto row = take<std::uint32_t>(p);
        const auto column = take<std::uint16_t>(p);
        const auto format = take<std::uint16_t>(p);
        if (format >= format_count) fail("a cell of no format");
        worksheet_write_number(sheet, row, column, take<double>(p), formats[format]);
        break;
      }
      case 'S': {
        const auto row = take<std::uint32_t>(p);
        const auto column = take<std::uint16_t>(p);
        worksheet_write_string(sheet, row, column, take_text(p), nullptr);
        break;
      }
      default:
        fail("a record of the cells is none");
    }
  }
  if (workbook_close(book) != LXW_NO_ERROR) fail("cannot write the workbook");
  read_back(argv[2]);
  return 0;
}
