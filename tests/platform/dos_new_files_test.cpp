// New files that replace a file in one step (dos_create_new, dos_commit,
// dos_discard), on a file system with unnamed files and, through the host
// call table, on one without them, where the new file has a hidden name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/dos.h"
#include "platform/dos_host_calls.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

namespace {

struct file_system {
  const char* name;
  bool unnamed_files;
};

// The file system under test, through the host-call hook: one without
// unnamed files refuses O_TMPFILE. A call may be refused with an error of
// its own, and the calls the tests look at are counted.
struct file_system_hook : dos_host_hook {
  bool unnamed_files = true;
  dos_host_call refused = dos_host_call::acl_free;
  int refusal = 0;        // 0: none refused
  int links_refused = 0;  // links that found their name taken
  int opens = 0;
  int stats = 0;

  int before(dos_host_call c) override {
    if (c == dos_host_call::open) ++opens;
    if (c == dos_host_call::stat) ++stats;
    return c == refused ? refusal : 0;
  }
  int openat(int folder, const char* path, int flags, mode_t mode) override {
    if (!unnamed_files && (flags & O_TMPFILE) == O_TMPFILE)
      return refuse<int>(dos_host_call::openat, EOPNOTSUPP);
    return dos_host_hook::openat(folder, path, flags, mode);
  }
  int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) override {
    const int r = dos_host_hook::linkat(from_folder, from, to_folder, to, flags);
    if (r != 0 && errno == EEXIST) ++links_refused;
    return r;
  }
};

class NewFile : public ::testing::TestWithParam<file_system> {
 protected:
  void SetUp() override { use(files_); }
  void TearDown() override { dos_restore_host_calls(); }

  void use(file_system_hook& hook) {
    hook.unnamed_files = GetParam().unnamed_files;
    dos_use_host_hook(hook);
  }

  static int create_new(const std::string& name, int* handle, int model = -1, int how = 0) {
    return dos_create_new(bytes_of(name), static_cast<int>(name.size()), model, how, handle);
  }
  static void write(int handle, const std::string& bytes) {
    int done = 0;
    ASSERT_EQ(dos_write(handle, bytes.data(), static_cast<int>(bytes.size()), &done), 0);
    ASSERT_EQ(done, static_cast<int>(bytes.size()));
  }
  // While the new file is written: no name at all, or one hidden name with
  // no more permission bits than the file will have.
  static void expect_hidden_while_written(mode_t final_bits) {
    const std::string hidden = hidden_names_in(".");
    if (GetParam().unnamed_files) {
      EXPECT_EQ(hidden, "");
    } else {
      ASSERT_EQ(hidden.find(' '), std::string::npos) << hidden;
      EXPECT_EQ(hidden.rfind(".OUT.CSV.calcconv-new-", 0), 0u) << hidden;
      struct stat st = {};
      ASSERT_EQ(::stat(hidden.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777 & ~final_bits, 0u) << "never wider than the file";
    }
  }

  file_system_hook files_;
};

TEST_P(NewFile, ReplacesTheOldFileOnlyWhenPutInPlace) {
  scratch_dir dir;
  make_file("OUT.CSV", "old", 0640);
  int h = -1;
  ASSERT_EQ(create_new("OUT.CSV", &h), 0);
  write(h, "new content");
  expect_hidden_while_written(0640);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "old") << "not touched before the commit";
  ASSERT_EQ(dos_commit(h), 0);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "new content");
  struct stat st = {};
  ASSERT_EQ(::stat("OUT.CSV", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the bits of the file it replaced";
  EXPECT_EQ(hidden_names_in("."), "");
  EXPECT_EQ(dos_close(h), dos_error::invalid_handle) << "the handle is gone";
}

// With existing files kept, a file that comes to the name while the new
// one is written stays, and the new one is dropped; a free name is taken.
TEST_P(NewFile, KeepingExistingFilesLeavesOneThatCameMeanwhile) {
  scratch_dir dir;
  struct keep_while_here {
    keep_while_here() { dos_keep_existing_files(true); }
    ~keep_while_here() { dos_keep_existing_files(false); }
  } keep;
  int h = -1;
  ASSERT_EQ(create_new("OUT.CSV", &h), 0);
  write(h, "new content");
  make_file("OUT.CSV", "came meanwhile", 0600);
  EXPECT_EQ(dos_commit(h), dos_error::write_fault);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "came meanwhile");
  EXPECT_EQ(hidden_names_in("."), "");
  EXPECT_EQ(dos_close(h), dos_error::invalid_handle) << "the new file is dropped";

  ASSERT_EQ(create_new("FREE.CSV", &h), 0);
  write(h, "free");
  ASSERT_EQ(dos_commit(h), 0);
  EXPECT_EQ(read_bytes_of("FREE.CSV"), "free");
  EXPECT_EQ(hidden_names_in("."), "");
}

// The new file takes the name whether the file it was to replace went
// meanwhile or one came; over a file that is there it tries no link that
// would find the name taken.
TEST_P(NewFile, TakesTheNameWhateverCameOrWentMeanwhile) {
  struct meanwhile_case {
    const char* label;
    bool there_at_first;
    bool there_at_commit;
    int refused_links;  // with unnamed files
  };
  const meanwhile_case cases[] = {
      {"replaces a file", true, true, 0},
      {"the file went", true, false, 0},
      {"a file came", false, true, 1},
      {"nothing there", false, false, 0},
  };
  for (const meanwhile_case& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    if (c.there_at_first) make_file("OUT.CSV", "old");
    int h = -1;
    ASSERT_EQ(create_new("OUT.CSV", &h), 0);
    write(h, "new");
    if (c.there_at_first && !c.there_at_commit) {
      ASSERT_EQ(::unlink("OUT.CSV"), 0);
    }
    if (!c.there_at_first && c.there_at_commit) make_file("OUT.CSV", "came");
    files_.links_refused = 0;
    ASSERT_EQ(dos_commit(h), 0);
    EXPECT_EQ(read_bytes_of("OUT.CSV"), "new");
    EXPECT_EQ(hidden_names_in("."), "");
    EXPECT_EQ(files_.links_refused, GetParam().unnamed_files ? c.refused_links : 0);
  }
}

TEST_P(NewFile, MakesAFileThatWasNotThere) {
  scratch_dir dir;
  int h = -1;
  ASSERT_EQ(create_new("OUT.CSV", &h), 0);
  write(h, "first");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  expect_hidden_while_written(0666 & ~mask);
  EXPECT_FALSE(file_exists("OUT.CSV"));
  ASSERT_EQ(dos_commit(h), 0);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "first");
  EXPECT_EQ(hidden_names_in("."), "");
}

TEST_P(NewFile, DroppedLeavesEverythingAsItWas) {
  scratch_dir dir;
  make_file("OUT.CSV", "old");
  for (bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "dos_close" : "dos_discard");
    int h = -1;
    ASSERT_EQ(create_new("OUT.CSV", &h), 0);
    write(h, "never seen");
    ASSERT_EQ(by_close ? dos_close(h) : dos_discard(h), 0);
    EXPECT_EQ(read_bytes_of("OUT.CSV"), "old");
    EXPECT_EQ(hidden_names_in("."), "");
  }
}

TEST_P(NewFile, TheEndOfTheProcessDropsIt) {
  scratch_dir dir;
  make_file("OUT.CSV", "old");
  EXPECT_EXIT(
      {
        int h = -1;
        if (create_new("OUT.CSV", &h) != 0) std::_Exit(3);
        write(h, "half");
        dos_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "old");
  EXPECT_EQ(hidden_names_in("."), "");
}

TEST_P(NewFile, TakesTheModelsPermissionBits) {
  scratch_dir dir;
  make_file("MODEL.DAT", "model", 0600);
  make_file("OUT.CSV", "old", 0644);
  int model = -1;
  ASSERT_EQ(dos_open(bytes_of("MODEL.DAT"), 9, &model), 0);
  int h = -1;
  ASSERT_EQ(create_new("OUT.CSV", &h, model), 0);
  ASSERT_EQ(dos_commit(h), 0);
  struct stat st = {};
  ASSERT_EQ(::stat("OUT.CSV", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  dos_close(model);
}

// The ACL of the file replaced (or copied) is read and given through the
// host-call table: a failure refuses the new file and leaves everything as
// it was; a file system that keeps no ACLs only has none to give.
TEST_P(NewFile, TheAclCallsFailOrFindNoAcls) {
  struct acl_case {
    const char* name;
    dos_host_call call;
    int error;
    bool copy;  // working.bak's way: a copy of the model
    bool made;
  };
  const acl_case cases[] = {
      {"reading the replaced file's ACL fails", dos_host_call::acl_get_file, EIO, false, false},
      {"giving it fails", dos_host_call::acl_set_fd, EIO, false, false},
      {"reading the model's ACL fails", dos_host_call::acl_get_fd, EIO, true, false},
      {"no ACLs where the replaced file is", dos_host_call::acl_get_file, ENOTSUP, false, true},
      {"no ACLs where the new file is", dos_host_call::acl_set_fd, EOPNOTSUPP, true, true},
  };
  for (const acl_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    make_file("MODEL.DAT", "model", 0640);
    make_file("OUT.CSV", "old", 0604);
    int model = -1;
    ASSERT_EQ(dos_open(bytes_of(std::string("MODEL.DAT")), 9, &model), 0);
    files_.refused = c.call;
    files_.refusal = c.error;
    int h = -1;
    const int result = create_new("OUT.CSV", &h, model, c.copy ? dos_new_copies_model : 0);
    if (c.made) {
      ASSERT_EQ(result, 0);
      write(h, "new");
      ASSERT_EQ(dos_commit(h), 0);
    } else {
      EXPECT_EQ(result, dos_error::access_denied);
    }
    files_.refusal = 0;
    dos_close(model);
    EXPECT_EQ(read_bytes_of("OUT.CSV"), c.made ? "new" : "old");
    struct stat st = {};
    ASSERT_EQ(::stat("OUT.CSV", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.made ? (c.copy ? 0640u : 0600u) : 0604u);
    EXPECT_EQ(hidden_names_in("."), "");
  }
}

// A symlink of the name: its target is replaced and the link stays, or,
// with dos_new_replaces_link, the link itself is replaced and its target
// left alone; a dangling link never makes its target.
// A library that opens files by name writes the new file through its path.
TEST_P(NewFile, AnotherLibraryWritesItThroughItsPath) {
  scratch_dir dir;
  make_file("OUT.CSV", "old", 0644);
  int h = -1;
  ASSERT_EQ(create_new("OUT.CSV", &h), 0);
  const char* path = dos_new_file_path(h);
  ASSERT_NE(path, nullptr);
  const int fd = ::open(path, O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << path;
  const std::string bytes = "written by name";
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  expect_hidden_while_written(0644);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "old");
  ASSERT_EQ(dos_commit(h), 0);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), bytes);
  EXPECT_EQ(hidden_names_in("."), "");

  int other = -1;
  ASSERT_EQ(dos_open(bytes_of(std::string("OUT.CSV")), 7, &other), 0);
  EXPECT_EQ(dos_new_file_path(other), nullptr) << "no new file";
  dos_close(other);
}

// A file made from several files is no more open than any of them.
TEST_P(NewFile, NarrowedToTheBitsOfEachOfItsSources) {
  scratch_dir dir;
  make_file("A.DAT", "a", 0640);
  make_file("B.DAT", "b", 0604);
  int a = -1;
  int b = -1;
  ASSERT_EQ(dos_open(bytes_of(std::string("A.DAT")), 5, &a), 0);
  ASSERT_EQ(dos_open(bytes_of(std::string("B.DAT")), 5, &b), 0);
  int h = -1;
  ASSERT_EQ(create_new("OUT.CSV", &h, a), 0);
  ASSERT_EQ(dos_narrow_new_file(h, b), 0);
  write(h, "both");
  ASSERT_EQ(dos_commit(h), 0);
  struct stat st = {};
  ASSERT_EQ(::stat("OUT.CSV", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dos_narrow_new_file(a, b), dos_error::invalid_handle) << "only a new file";
  dos_close(a);
  dos_close(b);
}

TEST_P(NewFile, SymlinksOfTheName) {
  struct link_case {
    const char* name;
    int how;
    bool target_exists;
    bool link_stays;
  };
  const link_case cases[] = {
      {"target replaced", 0, true, true},
      {"dangling link replaced", 0, false, false},
      {"link replaced", dos_new_replaces_link, true, false},
      {"dangling link replaced as asked", dos_new_replaces_link, false, false},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    if (c.target_exists) make_file("TARGET.TXT", "target");
    ASSERT_EQ(::symlink("TARGET.TXT", "OUT.CSV"), 0);
    int h = -1;
    ASSERT_EQ(create_new("OUT.CSV", &h, -1, c.how), 0);
    write(h, "new");
    ASSERT_EQ(dos_commit(h), 0);
    struct stat st = {};
    ASSERT_EQ(::lstat("OUT.CSV", &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.link_stays);
    EXPECT_EQ(read_bytes_of("OUT.CSV"), "new");
    EXPECT_EQ(file_exists("TARGET.TXT"), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(read_bytes_of("TARGET.TXT"), c.link_stays ? "new" : "target");
    }
  }
}

// Refused before anything is made, as dos_create refuses.
TEST_P(NewFile, RefusesWhatItMayNotReplace) {
  scratch_dir dir;
  make_file("RO.CSV", "keep", 0444);
  make_directory("DIR.CSV");
  make_directory("LOCKED");
  ASSERT_EQ(::chmod("LOCKED", 0555), 0);
  make_file("OPEN.CSV", "open");
  int open_handle = -1;
  ASSERT_EQ(dos_open(bytes_of("OPEN.CSV"), 8, &open_handle), 0);
  struct refusal {
    const char* name;
    int error;
  };
  const refusal cases[] = {
      {"RO.CSV", dos_error::access_denied},         {"DIR.CSV", dos_error::access_denied},
      {"LOCKED/OUT.CSV", dos_error::access_denied}, {"NODIR/OUT.CSV", dos_error::path_not_found},
      {"OPEN.CSV", dos_error::access_denied},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    int h = -1;
    EXPECT_EQ(create_new(c.name, &h), c.error);
  }
  // The model itself may be replaced when asked.
  int h = -1;
  EXPECT_EQ(create_new("OPEN.CSV", &h, open_handle, dos_new_replaces_model), 0);
  EXPECT_EQ(dos_discard(h), 0);
  dos_close(open_handle);
  EXPECT_EQ(read_bytes_of("RO.CSV"), "keep");
  EXPECT_EQ(hidden_names_in("."), "");
  EXPECT_EQ(hidden_names_in("LOCKED"), "");
  ::chmod("LOCKED", 0755);
}

// ---- commits in groups --------------------------------------------------------

// The host calls of a group, in order, for the tests below: a chosen call
// may fail, and the steps that make files durable are noted.
struct group_hook : file_system_hook {
  std::string events;
  const char* failing_call = nullptr;  // "sync file", "link", "rename", "sync folder"
  int failing_nth = 0;
  int seen = 0;
  rlim_t descriptor_limit = 0;  // 0: the real one

  bool fails(const char* call) {
    if (!failing_call || std::strcmp(call, failing_call) != 0) return false;
    if (++seen != failing_nth) return false;
    errno = EIO;
    return true;
  }

  // The name in a folder, without a hidden name's details.
  static std::string shown(const char* name) { return name[0] == '.' ? "hidden" : name; }

  int fsync(int fd) override {
    struct stat st = {};
    dos_real_host_calls().fstat(fd, &st);
    const char* what = S_ISDIR(st.st_mode) ? "sync folder" : "sync file";
    events += std::string(what) + "; ";
    return fails(what) ? -1 : file_system_hook::fsync(fd);
  }
  int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) override {
    if (fails("link")) return -1;
    const int result = file_system_hook::linkat(from_folder, from, to_folder, to, flags);
    if (result == 0) events += "link " + shown(to) + "; ";
    return result;
  }
  int renameat(int from_folder, const char* from, int to_folder, const char* to) override {
    if (fails("rename")) return -1;
    const int result = file_system_hook::renameat(from_folder, from, to_folder, to);
    if (result == 0) events += "rename " + shown(from) + " " + to + "; ";
    return result;
  }
  int sync_file_range(int fd, off_t offset, off_t count, unsigned int flags) override {
    events += "start; ";
    return file_system_hook::sync_file_range(fd, offset, count, flags);
  }
  int getrlimit(int resource, struct rlimit* limit) override {
    const int result = file_system_hook::getrlimit(resource, limit);
    if (result == 0 && resource == RLIMIT_NOFILE && descriptor_limit != 0)
      limit->rlim_cur = descriptor_limit;
    return result;
  }
};

class NewFileGroup : public NewFile {
 protected:
  void SetUp() override { use(group_); }
  void TearDown() override {
    dos_group_commits(false);
    dos_commit_failure failures[dos_group_limit];
    dos_commit_group(failures);
    dos_restore_host_calls();
  }

  // A new file of that name with that content, committed into the group.
  static void set_aside(const std::string& name, const std::string& content) {
    int h = -1;
    ASSERT_EQ(create_new(name, &h), 0) << name;
    write(h, content);
    const int before = dos_pending_commits();
    ASSERT_EQ(dos_commit(h), 0) << name;
    EXPECT_EQ(dos_pending_commits(), before + 1) << name << " waits in the group";
    EXPECT_EQ(dos_close(h), dos_error::invalid_handle) << "the handle is free again";
  }

  // The failures of the group as "POSITION:ERROR " each.
  static std::string commit_group() {
    dos_commit_failure failures[dos_group_limit];
    const int failed = dos_commit_group(failures);
    std::string told;
    for (int i = 0; i < failed; ++i)
      told += std::to_string(failures[i].position) + ":" + std::to_string(failures[i].error) + " ";
    return told;
  }

  group_hook group_;
};

// A run of many files into one folder opens that folder once: each new file
// there takes a copy of its descriptor. Another
// folder is opened for its own files.
TEST_P(NewFileGroup, OpensTheFolderOfItsFilesOnce) {
  scratch_dir dir;
  make_directory("OUT");
  make_directory("OTHER");
  make_file("OUT/F3.CSV", "old");
  dos_group_commits(true);
  group_.opens = 0;
  for (int i = 0; i < 6; ++i) set_aside("OUT/F" + std::to_string(i) + ".CSV", "new");
  EXPECT_EQ(group_.opens, 1) << "OUT opened once";
  group_.opens = 0;
  set_aside("OTHER/G.CSV", "new");
  EXPECT_EQ(group_.opens, 1) << "OTHER opened for its file";
  EXPECT_EQ(commit_group(), "");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(read_bytes_of("OUT/F" + std::to_string(i) + ".CSV"), "new");
  EXPECT_EQ(read_bytes_of("OTHER/G.CSV"), "new");
  EXPECT_EQ(hidden_names_in("OUT"), "");
  dos_group_commits(false);
}

// With host paths, a new name in the folder kept open is looked up once
// (the name itself); the folder is not looked at again.
TEST_P(NewFileGroup, LooksAtTheKeptFolderOnce) {
  scratch_dir dir;
  make_directory("OUT");
  dos_use_host_paths(true);
  dos_group_commits(true);
  set_aside("OUT/F0.CSV", "new");
  group_.stats = 0;
  for (int i = 1; i < 6; ++i) set_aside("OUT/F" + std::to_string(i) + ".CSV", "new");
  EXPECT_EQ(group_.stats, 0) << "no stat of OUT for each file";
  EXPECT_EQ(commit_group(), "");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(read_bytes_of("OUT/F" + std::to_string(i) + ".CSV"), "new");
  dos_group_commits(false);
  dos_use_host_paths(false);
}

// More files than there are handles: each waits, its target untouched, until
// the group is committed; then every one is in place and nothing is left.
TEST_P(NewFileGroup, PutsEveryFileInPlaceAtTheCommitOfTheGroup) {
  scratch_dir dir;
  make_directory("SUB");
  constexpr int files = 40;
  static_assert(files > dos_handle_limit);
  for (int i = 0; i < files; i += 4) make_file("SUB/F" + std::to_string(i) + ".CSV", "old");
  dos_group_commits(true);
  ASSERT_GE(dos_group_capacity(), files);
  for (int i = 0; i < files; ++i)
    set_aside("SUB/F" + std::to_string(i) + ".CSV", "new " + std::to_string(i));
  for (int i = 0; i < files; ++i) {
    const std::string name = "SUB/F" + std::to_string(i) + ".CSV";
    if (i % 4 == 0) {
      EXPECT_EQ(read_bytes_of(name), "old") << name;
    } else {
      EXPECT_FALSE(file_exists(name)) << name;
    }
  }
  EXPECT_EQ(commit_group(), "");
  EXPECT_EQ(dos_pending_commits(), 0);
  for (int i = 0; i < files; ++i) {
    const std::string name = "SUB/F" + std::to_string(i) + ".CSV";
    EXPECT_EQ(read_bytes_of(name), "new " + std::to_string(i)) << name;
  }
  EXPECT_EQ(hidden_names_in("SUB"), "");
}

// Every file of the group synced before any name changes; each folder
// synced once, after the names in it changed.
TEST_P(NewFileGroup, SyncsEveryFileBeforeAnyNameAndEachFolderOnceAfter) {
  scratch_dir dir;
  make_directory("SUB");
  make_file("B.CSV", "old");
  dos_group_commits(true);
  set_aside("A.CSV", "a");
  set_aside("SUB/C.CSV", "c");
  set_aside("B.CSV", "b");
  set_aside("SUB/D.CSV", "d");
  EXPECT_EQ(commit_group(), "");
  // Without unnamed files each new file has its hidden name from the start.
  const std::string a = GetParam().unnamed_files ? "link A.CSV; " : "rename hidden A.CSV; ";
  const std::string c = GetParam().unnamed_files ? "link C.CSV; " : "rename hidden C.CSV; ";
  const std::string b =
      GetParam().unnamed_files ? "link hidden; rename hidden B.CSV; " : "rename hidden B.CSV; ";
  const std::string d = GetParam().unnamed_files ? "link D.CSV; " : "rename hidden D.CSV; ";
  EXPECT_EQ(group_.events,
            "start; start; start; start; "
            "sync file; sync file; sync file; sync file; " +
                a + c + b + d + "sync folder; sync folder; ");
  EXPECT_EQ(read_bytes_of("B.CSV"), "b");
  EXPECT_EQ(read_bytes_of("SUB/D.CSV"), "d");
}

struct group_fault {
  const char* name;
  const char* call;
  int nth;
  const char* told;      // the failures of the group
  const char* contents;  // of A.CSV, B.CSV and SUB/C.CSV after the commit
};

// A failure drops that file alone, its target left as it was; a folder
// that cannot be synced fails each file put in place in it.
TEST_P(NewFileGroup, AFailureIsToldForThatFileAndLeavesItsTargetOld) {
  const group_fault cases[] = {
      {"the second file's sync", "sync file", 2, "1:29 ", "a b-old c"},
      {"the first name", "link", 1, "0:29 ", "a-old b c"},
      {"the rename over the second old file", "rename", 2, "1:29 ", "a b-old c"},
      {"the first folder's sync", "sync folder", 1, "0:29 1:29 ", "a b c"},
      {"the second folder's sync", "sync folder", 2, "2:29 ", "a b c"},
  };
  for (const group_fault& c : cases) {
    // Without unnamed files there is no link: its case is the rename's.
    if (!GetParam().unnamed_files && std::strcmp(c.call, "link") == 0) continue;
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    make_directory("SUB");
    make_file("A.CSV", "a-old");
    make_file("B.CSV", "b-old");
    dos_group_commits(true);
    set_aside("A.CSV", "a");
    set_aside("B.CSV", "b");
    set_aside("SUB/C.CSV", "c");
    group_.failing_call = c.call;
    group_.failing_nth = c.nth;
    group_.seen = 0;
    EXPECT_EQ(commit_group(), c.told);
    group_.failing_call = nullptr;
    EXPECT_EQ(read_bytes_of("A.CSV") + " " + read_bytes_of("B.CSV") + " " +
                  (file_exists("SUB/C.CSV") ? read_bytes_of("SUB/C.CSV") : "none"),
              c.contents);
    EXPECT_EQ(hidden_names_in("."), "");
    EXPECT_EQ(hidden_names_in("SUB"), "");
    EXPECT_EQ(dos_pending_commits(), 0);
  }
}

// The end of the process drops the files set aside: every target as it was.
TEST_P(NewFileGroup, TheEndOfTheProcessDropsTheFilesSetAside) {
  scratch_dir dir;
  make_file("A.CSV", "old");
  EXPECT_EXIT(
      {
        dos_group_commits(true);
        set_aside("A.CSV", "new");
        set_aside("B.CSV", "new");
        dos_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes_of("A.CSV"), "old");
  EXPECT_FALSE(file_exists("B.CSV"));
  EXPECT_EQ(hidden_names_in("."), "");
}

// Few descriptors make a small group; a commit into a full group puts that
// file in place at once.
TEST_P(NewFileGroup, AFullGroupCommitsTheNextFileAtOnce) {
  scratch_dir dir;
  group_.descriptor_limit = 60;
  dos_group_commits(true);
  const int capacity = dos_group_capacity();
  EXPECT_GE(capacity, 1);
  EXPECT_LT(capacity, dos_group_limit);
  EXPECT_LE(2 * capacity + dos_handle_limit, 60) << "room for the handles' descriptors";
  for (int i = 0; i < capacity; ++i) set_aside("F" + std::to_string(i) + ".CSV", "grouped");
  int h = -1;
  ASSERT_EQ(create_new("LAST.CSV", &h), 0);
  write(h, "at once");
  ASSERT_EQ(dos_commit(h), 0);
  EXPECT_EQ(read_bytes_of("LAST.CSV"), "at once");
  EXPECT_EQ(dos_pending_commits(), capacity);
  EXPECT_FALSE(file_exists("F0.CSV"));
  EXPECT_EQ(commit_group(), "");
  EXPECT_EQ(read_bytes_of("F0.CSV"), "grouped");
}

// Off again, a commit puts its file in place at once.
TEST_P(NewFileGroup, OffAgainCommitsOneAtATime) {
  scratch_dir dir;
  dos_group_commits(true);
  set_aside("A.CSV", "a");
  dos_group_commits(false);
  int h = -1;
  ASSERT_EQ(create_new("B.CSV", &h), 0);
  write(h, "b");
  ASSERT_EQ(dos_commit(h), 0);
  EXPECT_EQ(read_bytes_of("B.CSV"), "b");
  EXPECT_FALSE(file_exists("A.CSV")) << "still set aside";
  EXPECT_EQ(commit_group(), "");
  EXPECT_EQ(read_bytes_of("A.CSV"), "a");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NewFileGroup,
                         ::testing::Values(file_system{"UnnamedFiles", true},
                                           file_system{"HiddenNames", false}),
                         [](const ::testing::TestParamInfo<file_system>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(FileSystems, NewFile,
                         ::testing::Values(file_system{"UnnamedFiles", true},
                                           file_system{"HiddenNames", false}),
                         [](const ::testing::TestParamInfo<file_system>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
