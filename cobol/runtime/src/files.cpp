// File routines: existence and details, open, size query, read at an offset, close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "handles.hpp"
#include "internal.hpp"

namespace cobrt {
namespace {

// Gives callers read-only access to files through 32-bit handles and answers with errno values, 0
// for success. Paths go through path_of first, and an empty result counts as ENOENT. An opened
// descriptor belongs to an OpenFile held by shared_ptr in one process-wide table. Size queries and
// reads take their own reference from that table, so a close on another thread cannot shut the
// descriptor under them.
struct OpenFile {
  int fd;
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile() { ::close(fd); }
};

detail::HandleTable<OpenFile, detail::HandleKind::file>& files() {
  static auto* t = new detail::HandleTable<OpenFile, detail::HandleKind::file>;
  return *t;
}

// Up to the NUL, without trailing blanks, '\' read as '/'.
std::string path_of(std::string_view p) {
  std::string s(p.substr(0, detail::z_length(p.data(), p.size())));
  // For an all-blank name find_last_not_of gives npos, npos + 1 wraps to 0, and the whole string
  // goes.
  s.erase(s.find_last_not_of(' ') + 1);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace

// Leaves details untouched on failure. The time is the last modification in local time.
std::int32_t check_file_exist(std::string_view path, FileDetails& details) {
  std::string p = path_of(path);
  if (p.empty()) return ENOENT;
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return errno;
  std::tm tm{};
  ::localtime_r(&st.st_mtim.tv_sec, &tm);
  details.size = static_cast<std::uint64_t>(st.st_size);
  details.day = static_cast<std::uint8_t>(tm.tm_mday);
  details.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
  details.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  details.hours = static_cast<std::uint8_t>(tm.tm_hour);
  details.minutes = static_cast<std::uint8_t>(tm.tm_min);
  details.seconds = static_cast<std::uint8_t>(tm.tm_sec);
  // Nanoseconds to hundredths, cut and not rounded: 987654321 gives 98.
  details.hundredths = static_cast<std::uint8_t>(st.st_mtim.tv_nsec / 10000000);
  return 0;
}

std::int32_t open_file(std::string_view path, std::uint32_t& handle) {
  std::string p = path_of(path);
  if (p.empty()) return ENOENT;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Owns the descriptor from here on, so the error returns below close it.
  auto f = std::make_shared<OpenFile>(fd);
  struct stat st {};
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  std::uint32_t h = files().add(std::move(f));
  if (!h) return EMFILE;
  handle = h;
  return 0;
}

std::int32_t file_size(std::uint32_t handle, std::uint64_t& size) {
  auto f = files().get(handle);
  if (!f) return EBADF;
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) return errno;
  size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

// Delivers the full count or an error; ENODATA means the file ended first, with the bytes before
// the end already in the buffer. The explicit offset leaves no shared file position for threads to
// disturb.
std::int32_t read_file(std::uint32_t handle, std::uint64_t offset, std::uint32_t count, void* buffer,
                       std::size_t buffer_size) {
  auto f = files().get(handle);
  if (!f) return EBADF;
  // A count of 0 is valid even with a null buffer.
  if (count > buffer_size || (count > 0 && !buffer)) return EINVAL;
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(f->fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENODATA;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The descriptor itself closes when the last reference goes, which may be at the end of a read
// still running.
std::int32_t close_file(std::uint32_t handle) { return files().remove(handle) ? 0 : EBADF; }

}  // namespace cobrt
