/*
 * Builds one large conversion input and the worksheets before and after it, and judges what a
 * killed run left in a folder. The constructor does the costly work once; prepare() then sets up
 * any number of folders from it. The checks compare the folder's files byte for byte with the same
 * two worksheets.
 */
#include "support/long_conversion.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_bytes.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

constexpr int rows = 999;
constexpr int commas_per_row = 20000;

}  // namespace

long_conversion::long_conversion() {
  const std::string commas(commas_per_row, ',');
  std::string data;
  // The longest row is "v999", the commas and the line end, 20006 bytes, so the 16 spare bytes are
  // enough and the text never moves while it grows.
  data.reserve(static_cast<std::size_t>(rows) * (commas_per_row + 16));
  std::string records;
  for (int row = 1; row <= rows; ++row) {
    const std::string value = "v" + std::to_string(row);
    data += value + commas + "\r\n";
    records += wb::string_record("A" + std::to_string(row), value);
  }
  write_bytes_to(shared_.file("DATA.CSV"), data);

  wb::worksheet w;
  w.tail = "TAIL";
  for (int row = 1; row <= 400; ++row)
    w.records += wb::string_record("B" + std::to_string(row), "old" + std::to_string(row));
  old_ = wb::bytes(w);
  // The tail stays and the records are replaced whole: the new worksheet has A1 to A999 and none
  // of the B cells.
  w.records = records;
  new_ = wb::bytes(w);
}

void long_conversion::prepare(const std::string& folder) const {
  const std::string data = folder + "/DATA.CSV";
  // A hard link spares each folder a copy of the data, but it needs the folder on the same file
  // system and without a DATA.CSV yet.
  if (::link(shared_.file("DATA.CSV").c_str(), data.c_str()) != 0) std::abort();
  write_bytes_to(folder + "/SHEET.DAT", old_);
}

std::vector<long long> kill_points(long long run_bytes, int quarter, int count) {
  // For 1000 bytes, quarter 1 gives 250 to 500, both ends included. Multiplying first keeps the
  // division's loss out of the borders, so neighbouring quarters meet.
  const long long from = run_bytes * quarter / 4;
  const long long to = run_bytes * (quarter + 1) / 4;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> point(from, to);
  std::vector<long long> points;
  for (int i = 0; i < count; ++i) points.push_back(point(random));
  return points;
}

const char* const quarter_names[4] = {"InTheFirstQuarter", "InTheSecondQuarter",
                                      "InTheThirdQuarter", "InTheLastQuarter"};

namespace {

// The names in the folder that are none of the conversion's own files.
std::vector<std::string> other_files(const std::string& folder) {
  std::vector<std::string> others;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return {"(no folder)"};
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == "DATA.CSV" || name == "SHEET.DAT" ||
        name == "working.bak")
      continue;
    others.push_back(name);
  }
  ::closedir(d);
  return others;
}

// A new file that replaces an existing one is linked under a hidden name
// and then renamed over it; a kill between those two calls leaves it
// behind, complete. That is the one file a kill may leave.
bool complete_hidden_file(const long_conversion& conversion, const std::string& folder,
                          const std::string& name) {
  const std::string bytes = read_bytes_of(folder + "/" + name);
  if (name.rfind(".SHEET.DAT.calcconv-new-", 0) == 0) return bytes == conversion.new_sheet();
  // The backup holds the worksheet as it was before the run, so its hidden file must equal the old
  // one.
  if (name.rfind(".working.bak.calcconv-new-", 0) == 0) return bytes == conversion.old_sheet();
  return false;
}

}  // namespace

void expect_whole_files_after_kill(const long_conversion& conversion, const std::string& folder) {
  const std::string sheet = read_bytes_of(folder + "/SHEET.DAT");
  EXPECT_TRUE(sheet == conversion.old_sheet() || sheet == conversion.new_sheet())
      << "the worksheet is a mixture (" << sheet.size() << " bytes)";
  if (file_exists(folder + "/working.bak")) {
    EXPECT_EQ(read_bytes_of(folder + "/working.bak"), conversion.old_sheet());
  }
  const std::vector<std::string> others = other_files(folder);
  EXPECT_LE(others.size(), 1u) << "nothing left behind but one complete hidden file";
  for (const std::string& name : others)
    EXPECT_TRUE(complete_hidden_file(conversion, folder, name)) << name << " left behind";
}
