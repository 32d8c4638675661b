// A UTF-8 data file that changes between the check and the writing: a value
// that cannot be converted is never written cut or wrong; the worksheet goes
// back to what it was.
#include <gtest/gtest.h>

#include <string>

#include "app/file_opening.h"
#include "app/menu.h"
#include "csv/csv_format.h"
#include "csv/csv_reader.h"
#include "services/files.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/header_scan.h"

namespace wb = worksheet_builder;

namespace {

class DataChange : public conversion_test {};

TEST_F(DataChange, AValueThatCannotBeConvertedWhenWritingPutsTheWorksheetBack) {
  wb::worksheet w;
  w.records = wb::string_record("A1", "old");
  w.tail = "TAIL";
  wb::write_worksheet("SHEET.DAT", w);
  const std::string before = wb::bytes(w);
  write_bytes_to("DATA.CSV", "new,caf\xC3\xA9\r\n");

  EXPECT_EXIT(
      {
        csv_utf8 = true;
        menu_selection = 2;
        assign_text(data_file_name, as_text("DATA.CSV"));
        assign_text(worksheet_file_name, as_text("SHEET.DAT"));
        open_files();
        // The steps of mode 2 after a check that passed.
        find_length_field();
        skip_preamble();
        seek_file(worksheet_file, scan_position + block_offset);
        reset_cell_position();
        read_data_file();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_bytes_of("SHEET.DAT"), before);
  EXPECT_NE(screen().find(wb::sjis("データファイルの1行目2列目の値はシフトJISに変換できません。")),
            std::string::npos);
}

}  // namespace
