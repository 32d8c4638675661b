// What the browser's C library (an Emscripten build) needs mended for this
// program; nothing on any other host.
#include "platform/host_extras.h"

#ifdef __EMSCRIPTEN__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

// The C library reads the message catalogues (gettext) through this
// function, which in this C library fails to map an in-memory file and
// hands back a pointer that is none. Here the file is read whole into a
// block of its own instead, kept as the mapping would be: to the end of the
// program.
extern "C" const unsigned char* __map_file(const char* path, std::size_t* size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  unsigned char* data = nullptr;
  if (::fstat(fd, &status) == 0 && status.st_size >= 0) {
    const auto length = static_cast<std::size_t>(status.st_size);
    data = static_cast<unsigned char*>(std::malloc(length > 0 ? length : 1));
    std::size_t got = 0;
    while (data && got < length) {
      const ssize_t n = ::read(fd, data + got, length - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (data && got == length) {
      *size = length;
    } else {
      std::free(data);
      data = nullptr;
    }
  }
  ::close(fd);
  return data;
}
#endif
