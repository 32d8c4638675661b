// The reading back of a finished workbook: a workbook as the writer made it
// is whole, and each way a workbook can come out broken is told, also when
// the zip file itself is sound (a part empty, cut, or short of rows that
// the writer lost in its temporary files).
#include "xlsx/whole.h"

#include <gtest/gtest.h>
#include <unzip.h>
#include <zip.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "services/files.h"
#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

struct part {
  std::string name;
  std::string content;
};

std::vector<part> parts_of(const std::string& path) {
  std::vector<part> parts;
  unzFile zip = unzOpen64(path.c_str());
  EXPECT_NE(zip, nullptr) << path;
  if (!zip) return parts;
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    char name[256];
    unz_file_info64 info = {};
    EXPECT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
              UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    std::string content(info.uncompressed_size, '\0');
    EXPECT_EQ(unzReadCurrentFile(zip, content.data(), static_cast<unsigned>(content.size())),
              static_cast<int>(content.size()));
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK);
    parts.push_back({name, content});
  }
  unzClose(zip);
  return parts;
}

// A zip file of these parts, stored (so that its bytes show its content)
// or deflated.
void write_zip(const std::string& path, const std::vector<part>& parts, bool stored) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const part& p : parts) {
    zip_fileinfo info = {};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, p.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, p.content.data(), static_cast<unsigned>(p.content.size())),
              ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

bool is_whole(const std::string& path, const std::vector<xlsx_sheet_count>& sheets) {
  use_host_file_names(true);
  int handle = 0;
  if (dos_open_to_read(reinterpret_cast<const unsigned char*>(path.c_str()),
                       static_cast<int>(path.size()), &handle) != dos_error::none) {
    ADD_FAILURE() << "cannot open " << path;
    return false;
  }
  const bool whole = xlsx_book_is_whole(handle, sheets);
  dos_close(handle);
  return whole;
}

part& part_named(std::vector<part>& parts, const std::string& name) {
  for (part& p : parts)
    if (p.name == name) return p;
  ADD_FAILURE() << "no part " << name;
  return parts.front();
}

class XlsxWhole : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes_to(dir_.file("SAMPLE.DAT"),
                   read_bytes_of(std::string(CALCCONV_SOURCE_DIR) + "/examples/SAMPLE.DAT"));
    const batch_result r = run_batch(dir_.path(), {"to-xlsx", "SAMPLE.DAT", "made.xlsx"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    parts_ = parts_of(dir_.file("made.xlsx"));
    ASSERT_GE(parts_.size(), 9u);
  }
  std::string rewritten(const std::vector<part>& parts, bool stored = false) {
    const std::string path = dir_.file("case" + std::to_string(++cases_) + ".xlsx");
    write_zip(path, parts, stored);
    return path;
  }

  temp_dir dir_;
  std::vector<part> parts_;
  int cases_ = 0;
  // The sample's sheet: 16 cells in 5 rows (its row 5 holds empty values).
  const std::vector<xlsx_sheet_count> sample_ = {{16, 5}};
};

TEST_F(XlsxWhole, AWorkbookAsTheWriterMadeItIsWhole) {
  EXPECT_TRUE(is_whole(dir_.file("made.xlsx"), sample_));
  EXPECT_TRUE(is_whole(rewritten(parts_), sample_));
  EXPECT_TRUE(is_whole(rewritten(parts_, true), sample_));
}

TEST_F(XlsxWhole, EachBrokenPartIsTold) {
  struct broken {
    const char* what;
    void (*change)(std::vector<part>&);
  };
  const broken cases[] = {
      {"a part missing",
       [](std::vector<part>& p) {
         p.erase(p.begin() + static_cast<long>(&part_named(p, "xl/styles.xml") - p.data()));
       }},
      {"a part twice", [](std::vector<part>& p) { p.push_back(part_named(p, "xl/styles.xml")); }},
      {"an empty part",
       [](std::vector<part>& p) { part_named(p, "xl/theme/theme1.xml").content = ""; }},
      {"a part cut short",
       [](std::vector<part>& p) {
         std::string& c = part_named(p, "xl/worksheets/sheet1.xml").content;
         c.resize(c.size() - 40);
       }},
      {"a part without its start",
       [](std::vector<part>& p) { part_named(p, "xl/theme/theme1.xml").content.erase(0, 4096); }},
      {"a row lost, the sheet closed all the same",
       [](std::vector<part>& p) {
         std::string& c = part_named(p, "xl/worksheets/sheet1.xml").content;
         const std::size_t from = c.find("<row r=\"3\"");
         const std::size_t to = c.find("<row r=\"4\"");
         ASSERT_NE(from, std::string::npos);
         c.erase(from, to - from);
       }},
      {"every row lost",
       [](std::vector<part>& p) {
         std::string& c = part_named(p, "xl/worksheets/sheet1.xml").content;
         const std::size_t from = c.find("<sheetData>") + 11;
         c.erase(from, c.find("</sheetData>") - from);
       }},
  };
  for (const broken& b : cases) {
    SCOPED_TRACE(b.what);
    std::vector<part> parts = parts_;
    b.change(parts);
    EXPECT_FALSE(is_whole(rewritten(parts), sample_));
  }
  EXPECT_FALSE(is_whole(rewritten(parts_), {{16, 5}, {0, 0}})) << "a sheet missing";
  EXPECT_FALSE(is_whole(rewritten(parts_), {{15, 5}})) << "a cell more than given";
}

// A sheet is inflated and counted in chunks: a tag that ends in the next
// chunk, or starts in the last bytes of one, counts once. Stored, the zip
// file is larger than what is read of it at once.
TEST_F(XlsxWhole, TagsAtTheEndsOfChunksAreCounted) {
  const std::string sheet = part_named(parts_, "xl/worksheets/sheet1.xml").content;
  const std::size_t data = sheet.find("<sheetData>");
  ASSERT_NE(data, std::string::npos);
  for (const std::string tag : {"<row ", "<c "}) {
    const std::size_t first = sheet.find(tag, data);
    ASSERT_NE(first, std::string::npos);
    for (const std::size_t chunk : {std::size_t{16384}, std::size_t{65536}}) {
      for (std::size_t back = 0; back <= 24; ++back) {
        SCOPED_TRACE("\"" + tag + "\" at " + std::to_string(chunk) + " - " + std::to_string(back));
        // A comment before the sheet's data moves the tag there.
        const std::size_t pad = chunk - back - first;
        std::vector<part> parts = parts_;
        part_named(parts, "xl/worksheets/sheet1.xml").content =
            sheet.substr(0, data) + "<!--" + std::string(pad - 7, ' ') + "-->" + sheet.substr(data);
        for (const bool stored : {false, true})
          EXPECT_TRUE(is_whole(rewritten(parts, stored), sample_));
        // That tag lost there is told.
        part_named(parts, "xl/worksheets/sheet1.xml").content.erase(chunk - back, tag.size());
        EXPECT_FALSE(is_whole(rewritten(parts), sample_));
      }
    }
  }
}

TEST_F(XlsxWhole, ABrokenZipFileIsTold) {
  const std::string stored = read_bytes_of(rewritten(parts_, true));
  // A byte of a part changed: its checksum no longer matches.
  std::string changed = stored;
  const std::size_t at = changed.find("<row r=\"3\"");
  ASSERT_NE(at, std::string::npos);
  changed[at + 5] = 'X';
  write_bytes_to(dir_.file("changed.xlsx"), changed);
  EXPECT_FALSE(is_whole(dir_.file("changed.xlsx"), sample_));
  // The file cut short: no directory at its end, or a part cut.
  for (const std::size_t cut : {std::size_t{10}, stored.size() / 2}) {
    write_bytes_to(dir_.file("cut.xlsx"), stored.substr(0, stored.size() - cut));
    EXPECT_FALSE(is_whole(dir_.file("cut.xlsx"), sample_)) << cut;
  }
  write_bytes_to(dir_.file("none.xlsx"), "");
  EXPECT_FALSE(is_whole(dir_.file("none.xlsx"), sample_));
}

}  // namespace
