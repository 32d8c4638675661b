// Where each cell goes in a sheet held whole before it is written (the
// spreadsheet forms of the CSV writer, the workbook): the cells of a
// worksheet's records in row and column order, each in its own place. The
// records come in order as a rule; one out of order goes to its own place,
// and a second record of one place replaces the first (the later one
// counts). The map of places is made only when a record comes out of order,
// and the cells are sorted only then.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct cell_places {
  enum class place { in_place, out_of_order, given_twice };

  // Where the cell at row, column goes among `cells` (held so far, each
  // with its .row and .column): *index is cells.size() for a cell to add,
  // the index of the cell it replaces for given_twice.
  template <class cell>
  place take(const std::vector<cell>& cells, std::int32_t row, std::int32_t column,
             std::size_t* index) {
    const bool in_order =
        !taken_ || row > previous_row_ || (row == previous_row_ && column > previous_column_);
    taken_ = true;
    previous_row_ = row;
    previous_column_ = column;
    *index = cells.size();
    if (in_order && !out_of_order_) return place::in_place;
    if (!out_of_order_) {
      out_of_order_ = true;
      index_of_.reserve(cells.size() * 2);
      for (std::size_t i = 0; i < cells.size(); ++i)
        index_of_.emplace(key_of(cells[i].row, cells[i].column), i);
    }
    const auto [found, added] = index_of_.emplace(key_of(row, column), cells.size());
    if (!added) {
      *index = found->second;
      return place::given_twice;
    }
    return in_order ? place::in_place : place::out_of_order;
  }

  // The cells into row and column order, where a record came out of order.
  template <class cell>
  void sort(std::vector<cell>& cells) const {
    if (!out_of_order_) return;
    std::sort(cells.begin(), cells.end(), [](const cell& a, const cell& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
  }

  // For the next sheet; the map keeps its room.
  void clear() {
    out_of_order_ = false;
    taken_ = false;
    previous_row_ = 0;
    previous_column_ = 0;
    index_of_.clear();
  }

 private:
  static std::uint64_t key_of(std::int32_t row, std::int32_t column) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) |
           static_cast<std::uint32_t>(column);
  }

  bool out_of_order_ = false;
  bool taken_ = false;  // whether a cell came since the start
  std::int32_t previous_row_ = 0;
  std::int32_t previous_column_ = 0;
  std::unordered_map<std::uint64_t, std::size_t> index_of_;  // (row, column) -> index
};
