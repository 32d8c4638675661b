// The README's commands that take the worksheets off a PC-9801 disk image
// with mtools and convert them in one call, run as they are written on
// images made here: a FAT of 1024-byte sectors with Shift-JIS short names
// (one whose first byte is E5, which FAT stores as 05) and a subfolder, raw
// (.hdm) and behind a 4,096-byte FDI header.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/tmux_terminal.h"
#include "support/worksheet_builder.h"

namespace {

namespace wb = worksheet_builder;

const std::string source_dir = CALCCONV_SOURCE_DIR;
const std::string cells_script = source_dir + "/tests/support/xlsx_cells.py";

std::string program_path(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
    if (file_exists(folder + name)) return folder + name;
  return "";
}

// A worksheet on the disk: its path there (UTF-8, "/" between folders) and
// its bytes.
struct disk_file {
  std::string path;
  std::string bytes;
};

std::string worksheet_of(const std::string& title, const std::string& amount) {
  return wb::bytes(wb::with_records(wb::string_record("A1", wb::sjis(title)) +
                                    wb::numeric_record("B1", amount, amount) +
                                    wb::string_record("A2", wb::sjis("合計"))));
}

const std::vector<disk_file> japanese_disk = {
    {"LEDGER.DAT", worksheet_of("元帳", "1200")},    {"売上.DAT", worksheet_of("売上", "98.50")},
    {"蕁表.DAT", worksheet_of("蕁", "7")},  // 蕁 is E5 40
    {"部品/在庫表.DAT", worksheet_of("在庫", "45")}, {"部品/PLAIN.DAT", worksheet_of("部品", "3")},
};

// A name in the 11 bytes of a FAT directory entry: the Shift-JIS stem and
// extension, each padded with blanks; a first byte E5 is stored as 05.
std::string entry_name(const std::string& utf8) {
  const std::size_t dot = utf8.rfind('.');
  const std::string stem = wb::sjis(utf8.substr(0, dot));
  const std::string extension = dot == std::string::npos ? "" : wb::sjis(utf8.substr(dot + 1));
  EXPECT_LE(stem.size(), 8u) << utf8;
  EXPECT_LE(extension.size(), 3u) << utf8;
  std::string name =
      stem + std::string(8 - stem.size(), ' ') + extension + std::string(3 - extension.size(), ' ');
  if (static_cast<unsigned char>(name[0]) == 0xE5) name[0] = '\x05';
  return name;
}

// A 1.2 MB floppy of the PC-9801 (77 cylinders, 2 heads, 8 sectors of 1024
// bytes) holding `files`. mtools cannot write Shift-JIS short names, so the
// files are put in under ASCII names that are then replaced in the
// directory entries.
std::string fat_image(const std::vector<disk_file>& files) {
  temp_dir scratch;
  const std::string image = scratch.file("disk.img");
  const std::string mtools_env = "env -u MTOOLSRC HOME=" + scratch.path() + " ";
  int status = -1;
  const std::string made = run_command({program_path("mkfs.fat"),
                                        "-C",
                                        "-S",
                                        "1024",
                                        "-s",
                                        "1",
                                        "-f",
                                        "2",
                                        "-r",
                                        "192",
                                        "-F",
                                        "12",
                                        "-M",
                                        "0xfe",
                                        "-g",
                                        "2/8",
                                        "-n",
                                        "OLDDISK",
                                        image,
                                        "1232"},
                                       &status);
  EXPECT_EQ(status, 0) << made;
  std::map<std::string, std::string> placeholders;  // 11 bytes -> the real entry name
  std::map<std::string, std::string> folders;       // UTF-8 folder -> its ASCII name
  int n = 0;
  for (const disk_file& f : files) {
    std::string dos_path = "::/";
    const std::size_t slash = f.path.find('/');
    if (slash != std::string::npos) {
      const std::string folder = f.path.substr(0, slash);
      if (!folders.count(folder)) {
        const std::string ascii = numbered("DIR", 10000 + n++);
        folders[folder] = ascii;
        placeholders[ascii + "   "] = entry_name(folder);
        run_command({"sh", "-c", mtools_env + "mmd -i " + image + " ::/" + ascii}, &status);
        EXPECT_EQ(status, 0) << folder;
      }
      dos_path += folders[folder] + "/";
    }
    const std::string ascii = numbered("FIL", 10000 + n++);
    placeholders[ascii + "DAT"] =
        entry_name(f.path.substr(slash == std::string::npos ? 0 : slash + 1));
    const std::string source = scratch.file(ascii);
    write_bytes_to(source, f.bytes);
    run_command({"sh", "-c",
                 mtools_env + "mcopy -i " + image + " " + source + " " + dos_path + ascii + ".DAT"},
                &status);
    EXPECT_EQ(status, 0) << f.path;
  }
  std::string bytes = read_bytes_of(image);
  for (const auto& [placeholder, name] : placeholders) {
    const std::size_t at = bytes.find(placeholder);
    EXPECT_NE(at, std::string::npos) << placeholder;
    if (at == std::string::npos) continue;
    EXPECT_EQ(bytes.find(placeholder, at + 1), std::string::npos) << placeholder;
    bytes.replace(at, name.size(), name);
  }
  return bytes;
}

void put_le(std::string& s, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The 4,096-byte header of an FDI image: the drive type, the header and
// data sizes, and the geometry, as 32-bit little-endian words.
std::string fdi_header(std::size_t data_size) {
  std::string header(4096, '\0');
  put_le(header, 4, 0x90);  // 1.2 MB 2HD
  put_le(header, 8, 4096);
  put_le(header, 12, static_cast<std::uint32_t>(data_size));
  put_le(header, 16, 1024);  // bytes a sector
  put_le(header, 20, 8);     // sectors a track
  put_le(header, 24, 2);     // heads
  put_le(header, 28, 77);    // cylinders
  return header;
}

// The ```sh blocks of the README's section "From a disk image".
std::vector<std::string> readme_blocks() {
  const std::string readme = read_bytes_of(source_dir + "/README.md");
  std::size_t at = readme.find("\n## From a disk image\n");
  const std::size_t end = readme.find("\n## ", at + 1);
  std::vector<std::string> blocks;
  while (at != std::string::npos) {
    at = readme.find("\n```sh\n", at);
    if (at == std::string::npos || at > end) break;
    at += 7;
    const std::size_t close = readme.find("\n```\n", at);
    blocks.push_back(readme.substr(at, close - at + 1));
    at = close + 4;
  }
  return blocks;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The cells of a workbook as openpyxl reads them.
std::string cells_of(const std::string& workbook) {
  const batch_result r = run_in(".", {"/usr/bin/python3", cells_script, "openpyxl", workbook});
  EXPECT_EQ(r.exit_code, 0) << workbook << ": " << r.err;
  return r.out;
}

struct image_kind {
  const char* file;   // the image's name in the folder the commands run in
  bool fdi_header;    // 4,096 bytes in front of the FAT
  const char* image;  // the README's IMAGE= for it
};

void PrintTo(const image_kind& k, std::ostream* os) { *os << k.file; }

class FromADiskImage : public ::testing::TestWithParam<image_kind> {
 protected:
  void SetUp() override {
    for (const char* tool : {"mkfs.fat", "mcopy", "mdir"})
      if (program_path(tool).empty())
        SKIP_WITHOUT_TOOL() << "no " << tool << " (dosfstools, mtools)";
    ASSERT_EQ(readme_blocks().size(), 2u) << "the README's section \"From a disk image\"";
    run_command({"mkdir", "-p", home_.path()});
  }

  // Puts the image in the work folder and runs `commands` there as sh -e
  // runs them, calcconv-batch first on PATH and a fresh home.
  batch_result run(const std::vector<disk_file>& files, std::string commands) {
    const image_kind& kind = GetParam();
    std::string image = fat_image(files);
    if (kind.fdi_header) image = fdi_header(image.size()) + image;
    write_bytes_to(work_.file(kind.file), image);
    commands = replaced(commands, "IMAGE=OLD.FDI@@4096", std::string("IMAGE=") + kind.image);
    const std::string batch = CALCCONV_BATCH_BINARY;
    const std::string bin = batch.substr(0, batch.rfind('/'));
    return run_in(work_.path(), {"/usr/bin/env", "-u", "MTOOLSRC", "HOME=" + home_.path(),
                                 "PATH=" + bin + ":/usr/bin:/bin", "/bin/sh", "-ec", commands});
  }

  // What `names` hold in dir/ of the work folder, and that each workbook in
  // xlsx/ has the cells of one made straight from the worksheet.
  void expect_converted(const std::map<std::string, std::string>& names) {
    temp_dir straight;
    for (const auto& [name, bytes] : names) {
      SCOPED_TRACE(name);
      EXPECT_EQ(read_bytes_of(work_.file("dir/" + name)), bytes);
      write_bytes_to(straight.file(name), bytes);
      const batch_result r = run_batch(straight.path(), {"to-xlsx", "-d", "xlsx", name});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::string workbook = name.substr(0, name.rfind('.')) + ".XLSX";
      ASSERT_TRUE(file_exists(work_.file("xlsx/" + workbook))) << workbook;
      EXPECT_EQ(cells_of(work_.file("xlsx/" + workbook)),
                cells_of(straight.file("xlsx/" + workbook)));
    }
  }

  temp_dir work_;
  temp_dir home_;
};

// Every worksheet of every folder, each copy named, in one call.
TEST_P(FromADiskImage, EveryFolderWithJapaneseNames) {
  const batch_result r = run(japanese_disk, readme_blocks()[1]);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "calcconv-batch: 5個のファイルを変換しました。失敗は0個です。\n");
  const std::map<std::string, std::string> expected = {
      {"LEDGER.DAT", japanese_disk[0].bytes},     {"売上.DAT", japanese_disk[1].bytes},
      {"蕁表.DAT", japanese_disk[2].bytes},       {"部品_在庫表.DAT", japanese_disk[3].bytes},
      {"部品_PLAIN.DAT", japanese_disk[4].bytes},
  };
  EXPECT_EQ(run_command({"env", "LC_ALL=C", "ls", work_.file("dir")}),
            "LEDGER.DAT\n売上.DAT\n蕁表.DAT\n部品_PLAIN.DAT\n部品_在庫表.DAT\n");
  expect_converted(expected);
}

// The top folder's worksheets with one mcopy: the names in ASCII come out
// as they are, and a Japanese one still gives its workbook.
TEST_P(FromADiskImage, TheTopFolderInOneCopy) {
  const batch_result r = run(japanese_disk, readme_blocks()[0]);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "calcconv-batch: 3個のファイルを変換しました。失敗は0個です。\n");
  expect_converted({{"LEDGER.DAT", japanese_disk[0].bytes}});
  EXPECT_TRUE(file_exists(work_.file("xlsx/売上.XLSX")));
  EXPECT_TRUE(file_exists(work_.file("xlsx/蕁表.XLSX")));
  EXPECT_FALSE(file_exists(work_.file("xlsx/在庫表.XLSX")));
}

INSTANTIATE_TEST_SUITE_P(Images, FromADiskImage,
                         ::testing::Values(image_kind{"OLD.FDI", true, "OLD.FDI@@4096"},
                                           image_kind{"OLD.HDM", false, "OLD.HDM"}),
                         [](const ::testing::TestParamInfo<image_kind>& info) {
                           return info.param.fdi_header ? std::string("Fdi") : std::string("Hdm");
                         });

}  // namespace
