// Where each cell of a held sheet goes: in order as a rule, a record out of
// order in its own place, a second record of one place over the first.
#include "worksheet/cell_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct held {
  std::int32_t row;
  std::int32_t column;
  char value;
};

struct places_case {
  const char* name;
  std::vector<held> records;
  std::string places;  // i in place, o out of order, t given twice
  std::string sheet;   // the values in row and column order
};

const places_case cases[] = {
    {"InOrder", {{1, 1, 'a'}, {1, 2, 'b'}, {2, 1, 'c'}}, "iii", "abc"},
    {"ColumnBack", {{1, 2, 'b'}, {1, 1, 'a'}}, "io", "ab"},
    {"RowBack", {{2, 1, 'c'}, {1, 3, 'b'}, {3, 1, 'd'}}, "ioi", "bcd"},
    {"SamePlaceTwice", {{1, 1, 'a'}, {1, 1, 'x'}}, "it", "x"},
    {"TwiceAfterOthers", {{1, 1, 'a'}, {1, 2, 'b'}, {1, 1, 'x'}, {1, 3, 'c'}}, "iiti", "xbc"},
    // In order after the record before it, though one before came out of
    // order: still sorted at the end.
    {"InOrderAfterOneOutOfOrder", {{2, 2, 'd'}, {1, 1, 'a'}, {1, 2, 'b'}}, "ioi", "abd"},
    {"BackThenTwice", {{2, 2, 'd'}, {1, 1, 'a'}, {2, 2, 'y'}, {1, 2, 'b'}}, "ioto", "aby"},
};

class CellPlaces : public ::testing::TestWithParam<places_case> {};

TEST_P(CellPlaces, PutEachCellInItsPlace) {
  const places_case& c = GetParam();
  cell_places places;
  std::vector<held> cells;
  std::string got;
  for (const held& r : c.records) {
    std::size_t index = 0;
    switch (places.take(cells, r.row, r.column, &index)) {
      case cell_places::place::in_place:
        got += index == cells.size() ? 'i' : '?';
        cells.push_back(r);
        break;
      case cell_places::place::out_of_order:
        got += index == cells.size() ? 'o' : '?';
        cells.push_back(r);
        break;
      case cell_places::place::given_twice:
        got += 't';
        cells[index] = r;
        break;
    }
  }
  places.sort(cells);
  std::string sheet;
  for (const held& h : cells) sheet += h.value;
  EXPECT_EQ(got, c.places);
  EXPECT_EQ(sheet, c.sheet);
}

INSTANTIATE_TEST_SUITE_P(Records, CellPlaces, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// After clear, a sheet starts afresh: its first record is in place and the
// places of the sheet before are forgotten.
TEST(CellPlacesClear, StartsTheNextSheetAfresh) {
  cell_places places;
  std::vector<held> cells = {{3, 3, 'a'}};
  std::size_t index = 0;
  places.take(std::vector<held>{}, 3, 3, &index);
  EXPECT_EQ(places.take(cells, 1, 1, &index), cell_places::place::out_of_order);
  places.clear();
  cells.clear();
  EXPECT_EQ(places.take(cells, 1, 1, &index), cell_places::place::in_place);
  cells.push_back({1, 1, 'b'});
  EXPECT_EQ(places.take(cells, 3, 3, &index), cell_places::place::in_place);
}

}  // namespace
