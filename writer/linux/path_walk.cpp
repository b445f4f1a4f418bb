/*
 * Resolves a path with a queue of parts still to walk and a descriptor of the folder reached so
 * far. Each part is looked up relative to that descriptor; a folder replaces it, and a link puts
 * its own parts at the front of the queue. The walk ends at the last part, whether it exists or is
 * still free, and every other outcome throws. folderInfo must change together with the folder,
 * since MayFollowLink judges the next link by it.
 */
#include "writer/linux/path_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>
#include <utility>

#include "writer/linux/calls.hpp"

namespace writer::native {
namespace {

constexpr int kMaxLinks = 40;

// The parts of a path between its slashes, in order.
std::deque<std::string> PartsOf(std::string_view path) {
  std::deque<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    // Without a further slash the part runs to the end, and start then passes the size and ends
    // the loop. Empty parts are dropped: "a//b" gives "a" and "b".
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

Place Locate(const std::string& path) {
  if (path.empty()) Throw(ENOENT);
  if (path.ends_with('/')) Throw(EACCES);
  std::deque<std::string> parts = PartsOf(path);
  const auto start = [](bool fromRoot) {
    return OpenOrThrow(AT_FDCWD, fromRoot ? "/" : ".", O_PATH | O_DIRECTORY);
  };
  Place place;
  place.folder = start(path.starts_with('/'));
  place.folderInfo = StatOrThrow(place.folder.get());
  const uid_t user = geteuid();
  for (int links = 0; !parts.empty();) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    struct stat info = {};
    // These two are never links; info stays zeroed for them, and they are opened as folders below.
    if (part != "." && part != ".." &&
        fstatat(place.folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Only the last part may be missing: it is then the name of a report still to be made.
      if (errno != ENOENT || !last) ThrowErrno("fstatat");
      place.name = part;
      return place;
    }
    if (S_ISLNK(info.st_mode)) {
      // Counted over the whole walk, so links that lead to each other end here.
      if (++links > kMaxLinks) Throw(ELOOP);
      if (!MayFollowLink(info, place.folderInfo, user)) Throw(EACCES);
      std::array<char, PATH_MAX> target{};
      const ssize_t size = readlinkat(place.folder.get(), part.c_str(), target.data(), target.size());
      if (size < 0) ThrowErrno("readlinkat");
      // readlinkat cuts a long target without an error, so a full buffer may hold only part of it.
      if (static_cast<std::size_t>(size) == target.size()) Throw(ENAMETOOLONG);
      const std::string_view link(target.data(), static_cast<std::size_t>(size));
      if (link.empty()) Throw(ENOENT);
      // PartsOf would drop this slash unseen.
      if (last && link.ends_with('/')) Throw(EACCES);
      std::deque<std::string> linkParts = PartsOf(link);
      // With "a/b" and a link from a to "x/y", the queue becomes x, y, b.
      parts.insert(parts.begin(), linkParts.begin(), linkParts.end());
      if (link.starts_with('/')) {
        place.folder = start(true);
        place.folderInfo = StatOrThrow(place.folder.get());
      }
      if (parts.empty()) Throw(EACCES);  // a link to "/"
      continue;
    }
    // A folder or pipe is returned here too; OpenEarlier refuses it by its type.
    if (last && part != "." && part != "..") {
      place.name = part;
      place.exists = true;
      place.info = info;
      return place;
    }
    if (last || !(part == "." || part == ".." || S_ISDIR(info.st_mode))) Throw(last ? EACCES : ENOTDIR);
    // A link swapped in since fstatat makes this fail instead of being followed unchecked.
    FileDescriptor next = OpenOrThrow(place.folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    place.folderInfo = StatOrThrow(next.get());
    place.folder = std::move(next);
  }
  Throw(EACCES);
}

bool MayFollowLink(const struct stat& link, const struct stat& folder, uid_t user) noexcept {
  const bool shared = IsSticky(folder) && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == user || link.st_uid == folder.st_uid;
}

}  // namespace writer::native
