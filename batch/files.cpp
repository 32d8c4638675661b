#include "batch/files.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "batch/conversions.h"
#include "batch/texts.h"
#include "platform/cp932.h"
#include "platform/dos.h"
#include "platform/stop_signals.h"
#include "platform/stream_console.h"
#include "services/console.h"
#include "services/file_names.h"
#include "services/files.h"
#include "services/process.h"

namespace {

text text_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size())};
}

bool lower_case_letters(const char* begin, const char* end) {
  bool lower = false;
  for (const char* p = begin; p < end; ++p) {
    if (*p >= 'A' && *p <= 'Z') return false;
    if (*p >= 'a' && *p <= 'z') lower = true;
  }
  return lower;
}

// Whether the bytes are UTF-8 (the first byte and the continuation bytes of
// each character; enough to tell it from Shift-JIS here).
bool utf8_name(const std::string& name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    const std::size_t size = b < 0x80                ? 1
                             : b >= 0xC2 && b < 0xE0 ? 2
                             : b >= 0xE0 && b < 0xF0 ? 3
                             : b >= 0xF0 && b < 0xF5 ? 4
                                                     : 0;
    if (size == 0 || i + size > name.size()) return false;
    for (std::size_t k = 1; k < size; ++k)
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
    i += size;
  }
  return true;
}

// A name as a disk that folds case sees it: ASCII letters in lower case.
// In a Shift-JIS name the second byte of a character is no letter.
std::string case_folded(const std::string& name) {
  std::string folded = name;
  const bool sjis = !utf8_name(name);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const auto b = static_cast<unsigned char>(folded[i]);
    if (sjis && cp932::is_lead_byte(b)) {
      ++i;
      continue;
    }
    if (b >= 'A' && b <= 'Z') folded[i] = static_cast<char>(b - 'A' + 'a');
  }
  return folded;
}

// A message line of its own, about `subject` (nothing when empty).
void report(text subject, text message) {
  set_message_subject(subject);
  print_message({.what = message, .subject = subject});
  new_line();
}

// This file's part of the batch program's state.
constexpr batch_state::files_part& files = batch.files;

// An output that could not be put in place: its line, and one more failed
// file unless its conversion failed already.
void output_not_in_place(text name, text message) {
  report(name, message);
  auto found = files.outputs.find(std::string(reinterpret_cast<const char*>(name.bytes),
                                              static_cast<std::size_t>(name.length)));
  if (found == files.outputs.end() || !found->second) {
    ++files.failed;
    if (found != files.outputs.end()) found->second = true;
  }
}

}  // namespace

std::string output_name_for(const char* input, const char* folder, const char* extension) {
  const char* base = std::strrchr(input, '/');
  base = base ? base + 1 : input;
  const char* end = base + std::strlen(base);
  const char* dot = std::strrchr(base, '.');
  // A name that starts with its only dot has no extension.
  const char* stem_end = dot && dot > base ? dot : end;
  const bool lower =
      stem_end < end ? lower_case_letters(stem_end + 1, end) : lower_case_letters(base, stem_end);
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  name.append(base, stem_end);
  name += '.';
  for (const char* p = extension; *p; ++p)
    name += lower && *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
  return name;
}

namespace {

bool make_run_folder() {
  if (files.run_folder_made) return true;
  // Another run may remove a folder of its own on the way while this one
  // makes it: made again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    make_folder(text_of(files.run_folder));
    // A folder made whose making failed after all (it could not be synced
    // into its parent) goes again at once.
    if (file_error()) {
      remove_made_folders();
      return false;
    }
    if (use_folder(text_of(files.run_folder))) {
      files.run_folder_made = true;
      return true;
    }
  }
  set_last_error_message(create_error_message(dos_error::path_not_found));
  return false;
}

}  // namespace

int convert_files(const batch_files& job, const std::vector<const char*>& inputs) {
  const std::string folder = job.folder;
  // What is in the way is told at once; the folder is made later.
  if (!folder_can_be_made(text_of(folder))) {
    report(text_of(folder), last_error_message());
    return 1;
  }
  files = {};
  files.run_folder = folder.c_str();
  set_before_replacement(make_run_folder);

  const int total = static_cast<int>(inputs.size());
  int done = 0;
  std::unordered_set<std::string> folded_outputs;
  if (job.grouped) group_replacements(output_not_in_place);
  progress_start(total);
  for (const char* input : inputs) {
    progress_step(done + 1, input);
    const std::string output = output_name_for(input, job.folder, job.extension);
    ++done;
    // Two inputs of the same stem would write one output twice; so would
    // two whose stems differ only in case once the folder is copied to a
    // disk that folds case (FAT, NTFS, macOS).
    if (!folded_outputs.insert(case_folded(output)).second) {
      report(text_of(input), msg::same_output_as_before);
      ++files.failed;
      continue;
    }
    files.outputs.emplace(output, false);
    const auto convert_one = [&] {
      start_conversion_state();
      job.convert(input, output.c_str());
    };
    if (run_once(convert_one) != 0) {
      ++files.failed;
      files.outputs[output] = true;
    }
    // A stop may leave its message line open (its text and no line end).
    new_line();
    end_echo_line();
    if (job.grouped && replacement_group_full()) commit_replacements();
    if (stop_signals_requested()) break;
  }
  if (job.grouped) {
    commit_replacements();
    group_replacements(nullptr);
  }
  set_before_replacement(nullptr);
  // Folders made for outputs that none of them reached.
  if (files.run_folder_made) remove_made_folders();
  progress_end();

  if (total > 1) {
    const int converted = done - files.failed;
    const std::string summary = shift_jis_of(
        fill(tr_count(N_("%d file converted, %d failed"), N_("%d files converted, %d failed"),
                      static_cast<unsigned long>(converted)),
             {converted, files.failed})
            .c_str());
    report({}, text_of(summary));
  }
  return files.failed > 0 || done < total ? 1 : 0;
}
