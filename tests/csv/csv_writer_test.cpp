// The CSV writer: the bytes of the CSV file and the echo on the screen, and
// the end of the program when the CSV file cannot be written.
#include "csv/csv_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/host_faults.h"
#include "support/screen_capture.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet.h"

namespace {

struct cell {
  std::int32_t row;
  std::int32_t column;
  std::string value;
};

class CsvWriter : public conversion_test {
 protected:
  // Writes the cells as the record reader hands them over, and closes.
  static void write_cells(const std::string& name, const std::vector<cell>& cells) {
    create_file(output_file, as_text(name));
    reset_cell_position();
    for (const cell& c : cells) {
      advance_row(c.row);
      advance_column(c.column);
      write_value(as_text(c.value));
    }
    close_csv_file();
  }
};

struct writer_case {
  const char* name;
  std::vector<cell> cells;
  std::string csv;
  std::string screen;
};

TEST_F(CsvWriter, PlacesValuesByRowAndColumn) {
  const writer_case cases[] = {
      {"example",
       {{1, 1, "x"}, {1, 2, "y"}, {2, 1, "z"}, {2, 4, "w"}},
       "x,y\r\nz,,,w",
       "x  , y \r\nz  ,  ,  , w "},
      {"first cell in A1", {{1, 1, "v"}}, "v", "v "},
      {"first cell in C3", {{3, 3, "v"}}, "\r\n\r\n,,v", "\r\n\r\n ,  , v "},
      {"columns 1 and 3", {{1, 1, "a"}, {1, 3, "c"}}, "a,,c", "a  ,  , c "},
      {"empty value in column 2", {{1, 1, "a"}, {1, 2, ""}, {1, 3, "c"}}, "a,,c", "a  ,   , c "},
      {"same cell again", {{1, 1, "a"}, {1, 1, "b"}}, "ab", "a b "},
      {"earlier row", {{2, 1, "a"}, {1, 3, "c"}}, "\r\na,,c", "\r\na  ,  , c "},
      {"further left", {{1, 3, "c"}, {1, 1, "a"}}, ",,ca", " ,  , c a "},
      {"new line starts at column 1", {{1, 3, "c"}, {2, 2, "b"}}, ",,c\r\n,b", " ,  , c \r\n , b "},
      {"A1 and A2", {{1, 1, "a"}, {2, 1, "b"}}, "a\r\nb", "a \r\nb "},
      {"bytes unchanged",
       {{1, 1, "a,\"b\"\t\r" + std::string("\x93\xFA\x96\x7B", 4)}},
       "a,\"b\"\t\r\x93\xFA\x96\x7B",
       "a,\"b\"\t\r\x93\xFA\x96\x7B "},
  };
  for (const writer_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_cells("OUT.CSV", c.cells);
    EXPECT_EQ(read_bytes_of("OUT.CSV"), c.csv);
    EXPECT_EQ(screen(), c.screen);
    forget_screen();
  }
}

TEST_F(CsvWriter, CountersOnlyGrow) {
  write_cells("OUT.CSV", {{3, 4, "a"}, {2, 2, "b"}});
  EXPECT_EQ(worksheet.scan.row_counter, 3);
  EXPECT_EQ(worksheet.scan.column_counter, 4);
}

TEST_F(CsvWriter, Row999AfterRow1) {
  write_cells("OUT.CSV", {{1, 1, "a"}, {999, 1, "b"}});
  std::string expected = "a";
  for (int i = 0; i < 998; ++i) expected += "\r\n";
  EXPECT_EQ(read_bytes_of("OUT.CSV"), expected + "b");
}

// A disk that takes no byte: the first write-out is refused.
TEST_F(CsvWriter, StopsWhenTheCsvFileCannotBeWritten) {
  // Everything fits the buffer: the close writes it out and fails.
  EXPECT_EXIT(
      {
        host_faults::install();
        host_faults::limit_disk(0);
        write_cells("OUT.CSV", {{1, 1, "a"}, {2, 1, "b"}});
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(screen(), "a \r\nb " + str(msg::write_failed) + "\r\n\a");
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "");
  forget_screen();

  // Values of 100 bytes, each after a comma: the last one fills the buffer,
  // its write-out fails, and the program stops before echoing it (its
  // comma still fitted and was echoed).
  auto value = [](int i) {
    std::string v = "value " + std::to_string(i) + " ";
    return v + std::string(100 - v.size(), 'x');
  };
  const int fitting = (file_buffer_size - 100) / 101 + 1;  // the first has no comma
  std::vector<cell> cells;
  for (int i = 1; i <= fitting + 1; ++i) cells.push_back({1, i, value(i)});
  EXPECT_EXIT(
      {
        host_faults::install();
        host_faults::limit_disk(0);
        write_cells("OUT.CSV", cells);
      },
      ::testing::ExitedWithCode(1), "");
  std::string shown = screen();
  EXPECT_TRUE(contains(shown, value(fitting) + "  , " + str(msg::write_failed) + "\r\n\a"));
  EXPECT_FALSE(contains(shown, value(fitting + 1)));
}

// A disk that fills in the middle of a write-out keeps what fitted.
TEST_F(CsvWriter, StopsWhenTheDiskFills) {
  std::vector<cell> cells;
  std::string expected;
  for (int row = 1; expected.size() < 3u * file_buffer_size; ++row) {
    // The value made in its place: a long string moved out of a temporary
    // draws a false -Wstringop-overread from GCC's link-time optimiser.
    cell& c = cells.emplace_back(cell{row, 1, {}});
    c.value.assign(99, static_cast<char>('A' + row % 26));
    expected += (row > 1 ? "\r\n" : "") + cells.back().value;
  }
  EXPECT_EXIT(
      {
        host_faults::install();
        host_faults::limit_disk(file_buffer_size + 1500);
        write_cells("OUT.CSV", cells);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_bytes_of("OUT.CSV"), expected.substr(0, file_buffer_size + 1500));
  // The stop came in the middle of a write: the CSV file was still open.
  EXPECT_TRUE(
      ends_with(screen(), str(msg::disk_full) + "\r\n\a" + str(msg::closing_open_files) + "\r\n"));
}

}  // namespace
