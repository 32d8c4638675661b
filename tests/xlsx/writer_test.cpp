// The workbook writer is loaded only by to-xlsx: the other commands start
// without it, and a library that cannot be loaded is said, not a crash.
#include "xlsx/writer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <set>
#include <string>
#include <vector>

#include "platform/loaded_library.h"
#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/texts.h"

namespace {

// Restores the library's name after a test that names another one.
struct named_library {
  const char* before = xlsx_writer_library;
  explicit named_library(const char* name) { xlsx_writer_library = name; }
  ~named_library() { xlsx_writer_library = before; }
};

TEST(XlsxWriterLoading, TheBuildsLibraryGivesEveryCall) {
  const xlsx_writer_calls* calls = load_xlsx_writer();
  ASSERT_NE(calls, nullptr) << library_failure();
  EXPECT_NE(calls->workbook_new_opt, nullptr);
  EXPECT_NE(calls->workbook_close, nullptr);
  EXPECT_EQ(load_xlsx_writer(), calls) << "loaded once";
  // The zip reader that reads each workbook back, the writer's own.
  const zip_reader_calls* reader = load_zip_reader();
  ASSERT_NE(reader, nullptr) << library_failure();
  EXPECT_NE(reader->unzOpen2_64, nullptr);
  EXPECT_EQ(load_zip_reader(), reader) << "loaded once";
}

TEST(XlsxWriterLoading, AMissingLibraryOrCallIsRefusedWithTheLoadersReason) {
  {
    named_library none("libcalcconv-test-none.so.0");
    EXPECT_EQ(load_xlsx_writer(), nullptr);
    EXPECT_NE(std::string(library_failure()).find("libcalcconv-test-none.so.0"), std::string::npos)
        << library_failure();
  }
  {
    // A real library, but not the workbook writer.
    named_library other("libc.so.6");
    EXPECT_EQ(load_xlsx_writer(), nullptr);
    EXPECT_NE(std::string(library_failure()).find("workbook_new_opt"), std::string::npos)
        << library_failure();
  }
  EXPECT_NE(load_xlsx_writer(), nullptr) << "the build's library again";
}

// The dynamic loader's own account of what it loads (LD_DEBUG=libs).
bool loads_the_writer(const std::vector<std::string>& arguments) {
  temp_dir dir;
  write_bytes_to(dir.file("SAMPLE.DAT"),
                 read_bytes_of(std::string(CALCCONV_SOURCE_DIR) + "/examples/SAMPLE.DAT"));
  std::vector<std::string> command = {"/usr/bin/env", "LD_DEBUG=libs", CALCCONV_BATCH_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const batch_result r = run_in(dir.path(), command);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const bool writer = r.err.find(xlsx_writer_library) != std::string::npos;
  const bool reader = r.err.find(zip_reader_library) != std::string::npos;
  EXPECT_EQ(writer, reader) << "the zip reader comes with the writer";
  return writer;
}

TEST(XlsxWriterLoading, OnlyToXlsxLoadsIt) {
  EXPECT_FALSE(loads_the_writer({"--version"}));
  EXPECT_FALSE(loads_the_writer({"to-csv", "SAMPLE.DAT", "OUT.CSV"}));
  EXPECT_FALSE(loads_the_writer({"info", "SAMPLE.DAT"}));
  EXPECT_TRUE(loads_the_writer({"to-xlsx", "SAMPLE.DAT", "OUT.xlsx"}));
}

// The names of a dynamic symbol table (nm -D), without their versions.
std::set<std::string> symbols_of(const std::string& file, const char* which) {
  temp_dir dir;
  const batch_result r = run_in(dir.path(), {"/usr/bin/env", "nm", "-D", which, file});
  EXPECT_EQ(r.exit_code, 0) << file << ": " << r.err;
  std::set<std::string> names;
  for (const std::string& line : lines_of(r.out)) {
    std::string name = line.substr(line.find_last_of(' ') + 1);
    names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

// The workbook writer's libraries look up their calls among themselves
// first (outside the sanitizer builds): that gives them the same functions
// only while the program defines none of those they call. The standard
// streams may be copied into the program; it never sets them, so the
// copies and the originals stay the same.
TEST(XlsxWriterLoading, TheProgramDefinesNothingTheWritersLibrariesCall) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers define the C library's calls";
#endif
  ASSERT_NE(load_xlsx_writer(), nullptr) << library_failure();
  void* library = ::dlopen(xlsx_writer_library, RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  link_map* map = nullptr;
  ASSERT_EQ(::dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
  const std::string path = map->l_name;
  ::dlclose(library);
  // The library and those it needs, as the loader finds them.
  temp_dir dir;
  const batch_result needed = run_in(dir.path(), {"/usr/bin/env", "ldd", path});
  ASSERT_EQ(needed.exit_code, 0) << needed.err;
  std::vector<std::string> libraries = {path};
  for (const std::string& line : lines_of(needed.out)) {
    const std::size_t arrow = line.find("=> /");
    if (arrow != std::string::npos)
      libraries.push_back(line.substr(arrow + 3, line.find(' ', arrow + 3) - arrow - 3));
  }
  ASSERT_GE(libraries.size(), 2u) << needed.out;
  std::set<std::string> exported = symbols_of(CALCCONV_BATCH_BINARY, "--defined-only");
  for (const char* stream : {"stdin", "stdout", "stderr"}) exported.erase(stream);
  for (const std::string& file : libraries)
    for (const std::string& name : symbols_of(file, "--undefined-only"))
      EXPECT_EQ(exported.count(name), 0u)
          << "the program defines " << name << ", which " << file << " calls";
}

}  // namespace
