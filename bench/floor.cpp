// The benchmark's floor: the least work that makes the same bytes as
// `calcconv-batch to-csv` and `calcconv-batch to-sheet` and leaves them on
// disk as durably. It reads each input with one read (the CSV file in
// blocks of 1 MiB: one read for the full-size sheet's, and the 100 MiB file
// without 100 MiB of fresh memory), scans it in memory, builds the whole
// output in memory and writes it with one write.
//
//   bench-floor to-csv WORKSHEET CSVFILE
//   bench-floor to-sheet CSVFILE WORKSHEET
//
// It takes the same durable steps as calcconv:
//   to-csv:   the CSV text goes into a new file beside the target, which is
//             synced and renamed over the target (or linked in where there
//             is none); then the folder is synced.
//   to-sheet: the folder of working.bak is locked; working.bak is made as a
//             new file (the worksheet's bytes, owner, permission bits and
//             time), synced and renamed into place, and its folder synced;
//             the new worksheet goes into a new file beside the worksheet
//             (its owner and bits), is synced and renamed over it; then its
//             folder is synced.
//
// It handles the benchmark's inputs, and refuses (exit 2) what it does not
// handle rather than guess: records out of order, values longer than 80
// bytes, a lone CR or LF in a value, references beyond ZZ999, no
// block tag or preamble. It takes no shortcut the program could not take:
// every record is taken apart, every CSV byte is looked at, and nothing is
// known in advance about the input. What the program cannot do is hold a
// whole worksheet or its output in memory (its memory stays flat).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what, const char* name) {
  std::fprintf(stderr, "bench-floor: %s: %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void refuse(const char* what) {
  std::fprintf(stderr, "bench-floor: not a benchmark input: %s\n", what);
  std::exit(2);
}

struct bytes {
  unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The whole file with one read (more only if the system hands over less).
bytes read_whole(const char* name, struct stat& st) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open", name);
  if (fstat(fd, &st) != 0) fail("fstat", name);
  bytes b;
  b.size = static_cast<std::size_t>(st.st_size);
  b.data = static_cast<unsigned char*>(std::malloc(b.size + 1));
  std::size_t got = 0;
  while (got < b.size) {
    ssize_t n = read(fd, b.data + got, b.size - got);
    if (n < 0) fail("read", name);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  b.size = got;
  close(fd);
  return b;
}

struct out_buffer {
  unsigned char* data;
  std::size_t size = 0;
  explicit out_buffer(std::size_t capacity)
      : data(static_cast<unsigned char*>(std::malloc(capacity))) {}
  void put(const unsigned char* p, std::size_t n) {
    std::memcpy(data + size, p, n);
    size += n;
  }
  void put(unsigned char c) { data[size++] = c; }
  void fill(unsigned char c, std::size_t n) {
    std::memset(data + size, c, n);
    size += n;
  }
};

// A file name split into its folder and its last part.
struct place {
  char folder[4096];
  const char* base;
};

place place_of(const char* name) {
  place p;
  const char* slash = std::strrchr(name, '/');
  if (!slash) {
    std::strcpy(p.folder, ".");
    p.base = name;
  } else {
    std::size_t n = slash == name ? 1 : static_cast<std::size_t>(slash - name);
    if (n >= sizeof p.folder) refuse("a folder name too long");
    std::memcpy(p.folder, name, n);
    p.folder[n] = 0;
    p.base = slash + 1;
  }
  return p;
}

int open_folder(const char* folder) {
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open folder", folder);
  return fd;
}

// A new unnamed file in the folder with the owner, group and permission
// bits of a model file (a fresh file's own, and the given bits, without one).
int new_file_beside(int folder_fd, const struct stat* model, mode_t mode, const char* name) {
  int fd = openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) fail("new file beside", name);
  if (model && fchown(fd, model->st_uid, model->st_gid) != 0) fail("fchown", name);
  if (fchmod(fd, (model ? model->st_mode : mode) & 07777) != 0) fail("fchmod", name);
  return fd;
}

void write_all(int fd, const unsigned char* p, std::size_t n, const char* name) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) fail("write", name);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Name a new unnamed file (AT_EMPTY_PATH needs a privilege; /proc/self/fd
// does not).
int link_new_file(int fd, int folder_fd, const char* name) {
  if (linkat(fd, "", folder_fd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc, folder_fd, name, AT_SYMLINK_FOLLOW);
}

// Sync the new file, give it the target's name (a hidden name first and a
// rename over the target when there is one), and sync the folder.
void commit(int fd, int folder_fd, const char* base, const char* name) {
  if (fsync(fd) != 0) fail("fsync", name);
  if (link_new_file(fd, folder_fd, base) != 0) {
    if (errno != EEXIST) fail("linkat", name);
    char hidden[4096];
    if (std::snprintf(hidden, sizeof hidden, ".%s.bench-floor-new", base) >= int(sizeof hidden))
      refuse("a file name too long");
    if (link_new_file(fd, folder_fd, hidden) != 0) fail("linkat", name);
    if (renameat(folder_fd, hidden, folder_fd, base) != 0) fail("renameat", name);
  }
  if (fsync(folder_fd) != 0) fail("fsync folder", name);
  close(fd);
}

// The worksheet regions: length field at L, data block from L + 2 of length
// B, cell records from W.
struct regions {
  std::size_t length_at, block_start, block_length, records_start;
};

regions scan_header(const bytes& ws) {
  regions r{};
  std::size_t i = 215;  // the block tag's 0x58, after a 0x00 at 214 or later
  for (;;) {
    auto* x = static_cast<const unsigned char*>(
        i < ws.size ? std::memchr(ws.data + i, 0x58, ws.size - i) : nullptr);
    if (!x) refuse("no block tag");
    i = static_cast<std::size_t>(x - ws.data);
    if (ws.data[i - 1] == 0x00) break;
    ++i;
  }
  r.length_at = i + 1;
  if (r.length_at + 2 > ws.size) refuse("no length field");
  r.block_length = ws.data[r.length_at] | (ws.data[r.length_at + 1] << 8);
  r.block_start = r.length_at + 2;
  if (r.block_start + r.block_length > ws.size) refuse("a data block beyond the file");
  static const unsigned char mark[] = {0x40, 0x31, 0x38}, end[] = {0x95, 0xAA, 0x0A};
  auto* m = static_cast<const unsigned char*>(
      memmem(ws.data + r.block_start, ws.size - r.block_start, mark, 3));
  if (!m) refuse("no preamble mark");
  auto* e = static_cast<const unsigned char*>(
      memmem(m + 3, static_cast<std::size_t>(ws.data + ws.size - (m + 3)), end, 3));
  if (!e) refuse("no preamble end");
  r.records_start = static_cast<std::size_t>(e + 3 - ws.data);
  if (r.records_start > r.block_start + r.block_length) refuse("a preamble beyond the block");
  return r;
}

int to_csv(const char* worksheet_name, const char* csv_name) {
  struct stat st;
  bytes ws = read_whole(worksheet_name, st);
  regions r = scan_header(ws);

  const unsigned char* p = ws.data + r.records_start;
  const unsigned char* block_end = ws.data + r.block_start + r.block_length;
  // Room for the most a record can cost: its value, up to 701 commas and
  // the line ends of up to 998 skipped rows.
  out_buffer out(static_cast<std::size_t>(r.block_length) * 101 + 2048);
  long row = 1, column = 1;
  while (p < block_end) {
    // Reference: one or two letters, one to three digits, TAB.
    long cell_column = 0, cell_row = 0;
    if (*p < 'A' || *p > 'Z') refuse("a reference without a letter");
    cell_column = *p++ - 0x40;
    if (*p >= 'A' && *p <= 'Z') cell_column = cell_column * 26 + (*p++ - 0x40);
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      cell_row = cell_row * 10 + (*p++ - '0');
      ++digits;
    }
    if (digits < 1 || digits > 3 || *p != '\t') refuse("a reference beyond ZZ999");
    ++p;
    auto* tab = static_cast<const unsigned char*>(std::memchr(p, '\t', block_end - p));
    if (!tab || tab + 3 > block_end) refuse("a record cut short");
    p = tab + 1;  // the second field, skipped
    unsigned char type = *p;
    p += 2;  // type letter and separator
    if (type == 'N') {
      tab = static_cast<const unsigned char*>(std::memchr(p, '\t', block_end - p));
      if (!tab) refuse("a record cut short");
      p = tab + 1;  // the first value text, skipped
    }
    auto* lf = static_cast<const unsigned char*>(std::memchr(p, '\n', block_end - p));
    if (!lf) refuse("a record without its line end");
    std::size_t length = static_cast<std::size_t>(lf - p);
    if (length > 80) refuse("a value longer than 80 bytes");
    if (cell_row < row || (cell_row == row && cell_column < column)) refuse("records out of order");
    if (cell_row > row) {
      for (; row < cell_row; ++row) {
        out.put('\r');
        out.put('\n');
      }
      column = 1;
    }
    if (cell_column > column) {
      out.fill(',', static_cast<std::size_t>(cell_column - column));
      column = cell_column;
    }
    out.put(p, length);
    p = lf + 1;
  }

  place target = place_of(csv_name);
  int folder_fd = open_folder(target.folder);
  struct stat old;
  bool replaces = fstatat(folder_fd, target.base, &old, 0) == 0;
  mode_t mask = umask(0);
  umask(mask);
  int fd = new_file_beside(folder_fd, replaces ? &old : nullptr, 0666 & ~mask, csv_name);
  write_all(fd, out.data, out.size, csv_name);
  commit(fd, folder_fd, target.base, csv_name);
  close(folder_fd);
  return 0;
}

bool numeric(const unsigned char* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!((v[i] >= 0x30 && v[i] <= 0x40) || v[i] == 0x2E)) return false;
  return true;
}

void put_record(out_buffer& out, long row, long column, const unsigned char* v, std::size_t n) {
  if (row > 999) refuse("a row beyond 999");
  if (column > 702) refuse("a column beyond ZZ");
  if (n > 80) refuse("a value longer than 80 bytes");
  if (column > 26) {
    out.put(static_cast<unsigned char>(0x40 + (column - 1) / 26));
    out.put(static_cast<unsigned char>(0x41 + (column - 1) % 26));
  } else {
    out.put(static_cast<unsigned char>(0x40 + column));
  }
  if (row >= 100) out.put(static_cast<unsigned char>('0' + row / 100));
  if (row >= 10) out.put(static_cast<unsigned char>('0' + row / 10 % 10));
  out.put(static_cast<unsigned char>('0' + row % 10));
  out.put('\t');
  out.put('\t');
  if (numeric(v, n)) {
    out.put('N');
    out.put('\t');
    out.put(v, n);
  } else {
    out.put('S');
  }
  out.put('\t');
  out.put(v, n);
  out.put('\n');
}

// Block size for the CSV file: one read for the full-size sheet's, and no
// need to touch 100 MiB of fresh memory for the largest.
constexpr std::size_t csv_block = 1 << 20;

// The records of the CSV text from p to end, which ends after a delimiter
// or at the end of the file; row and column go on from one call to the
// next. block_start is where the data block starts in out.
void scan_csv(const unsigned char* p, const unsigned char* end, long& row, long& column,
              out_buffer& out, std::size_t block_start) {
  static const std::uint64_t commas = 0x2C2C2C2C2C2C2C2Cull;
  while (p < end) {
    unsigned char c = *p;
    if (c == ',') {
      // A run of empty fields: eight bytes at a time.
      const unsigned char* q = p + 1;
      std::uint64_t word;
      while (q + 8 <= end && (std::memcpy(&word, q, 8), word == commas)) q += 8;
      while (q < end && *q == ',') ++q;
      column += q - p;
      p = q;
      continue;
    }
    if (c == '\r' && p + 1 < end && p[1] == '\n') {
      ++row;
      column = 1;
      p += 2;
      continue;
    }
    // A value: up to the next comma or CR LF.
    const unsigned char* v = p;
    while (p < end && *p != ',' && *p != '\r' && *p != '\n') ++p;
    if (p < end && *p == '\n') refuse("an LF without its CR");
    if (p < end && *p == '\r' && !(p + 1 < end && p[1] == '\n')) refuse("a CR without its LF");
    put_record(out, row, column, v, static_cast<std::size_t>(p - v));
    if (out.size - block_start > 65535) refuse("more than a data block holds");
  }
}

int to_sheet(const char* csv_name, const char* worksheet_name) {
  // working.bak lives in the current folder, which is locked for the run.
  int here_fd = open_folder(".");
  if (flock(here_fd, LOCK_EX | LOCK_NB) != 0) fail("lock folder", ".");

  struct stat csv_st, ws_st;
  int csv_fd = open(csv_name, O_RDONLY | O_CLOEXEC);
  if (csv_fd < 0) fail("open", csv_name);
  if (fstat(csv_fd, &csv_st) != 0) fail("fstat", csv_name);
  bytes ws = read_whole(worksheet_name, ws_st);

  // working.bak: the worksheet as it was, with its permission bits and time.
  int backup_fd = new_file_beside(here_fd, &ws_st, 0, "working.bak");
  write_all(backup_fd, ws.data, ws.size, "working.bak");
  struct timespec times[2] = {ws_st.st_atim, ws_st.st_mtim};
  if (futimens(backup_fd, times) != 0) fail("futimens", "working.bak");
  commit(backup_fd, here_fd, "working.bak", "working.bak");

  regions r = scan_header(ws);
  std::size_t preamble = r.records_start - r.block_start;
  std::size_t tail_start = r.block_start + r.block_length;
  // Records: at most 65535 - preamble bytes, else refused below; the head,
  // preamble and tail around them.
  out_buffer out(ws.size + 65536 + 128);
  out.put(ws.data, r.length_at);
  out.put(0);
  out.put(0);  // the length field, filled in below
  out.put(ws.data + r.block_start, preamble);
  std::size_t records_from = out.size;

  // The CSV file in blocks, each cut after its last delimiter; the bytes
  // after it (part of a value, at most 80 bytes and a CR) go ahead of the
  // next block.
  static unsigned char buffer[csv_block + 128];
  std::size_t have = 0, total = 0;
  long row = 1, column = 1;
  for (;;) {
    ssize_t n = 0;
    if (total < static_cast<std::size_t>(csv_st.st_size)) {
      n = read(csv_fd, buffer + have, csv_block);
      if (n < 0) fail("read", csv_name);
    }
    have += static_cast<std::size_t>(n);
    total += static_cast<std::size_t>(n);
    bool last = n == 0 || total >= static_cast<std::size_t>(csv_st.st_size);
    std::size_t cut = have;
    if (!last) {
      while (cut > 0 && buffer[cut - 1] != ',' && buffer[cut - 1] != '\n') --cut;
      if (have - cut > 81) refuse("a value longer than 80 bytes");
    }
    scan_csv(buffer, buffer + cut, row, column, out, records_from - preamble);
    std::memmove(buffer, buffer + cut, have - cut);
    have -= cut;
    if (last) break;
  }
  close(csv_fd);
  std::size_t block = out.size - records_from + preamble;
  out.data[r.length_at] = static_cast<unsigned char>(block & 0xFF);
  out.data[r.length_at + 1] = static_cast<unsigned char>(block >> 8);
  out.put(ws.data + tail_start, ws.size - tail_start);

  place target = place_of(worksheet_name);
  int folder_fd = open_folder(target.folder);
  int fd = new_file_beside(folder_fd, &ws_st, 0, worksheet_name);
  write_all(fd, out.data, out.size, worksheet_name);
  commit(fd, folder_fd, target.base, worksheet_name);
  close(folder_fd);
  close(here_fd);  // and the lock with it
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "to-csv") == 0) return to_csv(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "to-sheet") == 0) return to_sheet(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: bench-floor to-csv WORKSHEET CSVFILE | to-sheet CSVFILE WORKSHEET\n");
  return 2;
}
