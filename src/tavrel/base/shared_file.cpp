/*
 * Lets processes share a store file by way of a lock, a record of the file last known and a
 * three-way merge. `SharedFile` keeps that record in `_seen`: `read` and `write` set it, `changed`
 * compares it with the file as it is now, and `write` makes it the condition for replacing the
 * file. `merge_records` works on parsed JSON and touches no file. Neither `read` nor `write` takes
 * the lock, so the caller holds a `StoreLock` from the read through the merge to the write.
 */
#include "tavrel/base/shared_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <unordered_map>

#include "tavrel/base/files.h"

namespace tavrel {
namespace {

bool same_time(const timespec& one, const timespec& other) {
  return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

const Json::object_t& members_of(const Json& object) {
  return object.get_ref<const Json::object_t&>();
}

/// The members of `theirs` with those that this process changed since `base` laid over them.
Json merge_members(const Json& base, const Json& ours, const Json& theirs) {
  Json merged = Json::object();
  for (const auto& [key, value] : members_of(ours)) {
    const bool changed_here = !base.contains(key) || base[key] != value;
    // With base {a:1, b:2}, ours {a:5, b:2} and theirs {a:1, b:3} the result is {a:5, b:3}. A
    // member that the file lacks stays as it is here.
    if (changed_here || !theirs.contains(key)) {
      merged[key] = value;
    } else {
      merged[key] = theirs[key];
    }
  }
  for (const auto& [key, value] : members_of(theirs)) {
    // A member that is in `base` but no longer in `ours` was removed here, so it does not come
    // back.
    if (!merged.contains(key) && !base.contains(key)) merged[key] = value;
  }
  return merged;
}

using Index = std::unordered_map<std::string_view, const Json*>;

// The index points into `records`, which must outlive it and stay unaltered meanwhile.
Index index_of(const Json& records) {
  Index index;
  for (const auto& [id, record] : members_of(records)) index.emplace(id, &record);
  return index;
}

const Json* find(const Index& index, std::string_view id) {
  const auto found = index.find(id);
  return found == index.end() ? nullptr : found->second;
}

}  // namespace

StoreLock::StoreLock(const fs::path& store) {
  if (store.has_parent_path()) fs::create_directories(store.parent_path());
  // The lock has a file of its own, because a lock on the store would stay with the old file once
  // the store is replaced.
  fs::path lock = store;
  lock += ".lock";
  _file = open_regular(lock, O_RDWR | O_CREAT);
  while (::flock(_file.get(), LOCK_EX) != 0) {
    // A signal may interrupt the wait, which is then simply taken up again.
    if (errno != EINTR) throw_errno(lock.native());
  }
}

bool SharedFile::Identity::operator==(const Identity& other) const {
  // The change time also reveals an edit after which the modification time was set back. Two
  // absent files are equal, since their other fields keep the defaults.
  return exists == other.exists && device == other.device && inode == other.inode &&
         size == other.size && same_time(modified, other.modified) &&
         same_time(changed, other.changed);
}

SharedFile::Identity SharedFile::Identity::of(const struct stat& status) {
  return {.exists = true,
          .device = status.st_dev,
          .inode = status.st_ino,
          .size = status.st_size,
          .modified = status.st_mtim,
          .changed = status.st_ctim};
}

Original SharedFile::Identity::original() const {
  if (!exists) return Original::none();
  struct stat status{};
  // Device and inode are what is passed on; size and times stay zero.
  status.st_dev = device;
  status.st_ino = inode;
  return Original::of(status);
}

SharedFile::Identity SharedFile::_identity() const {
  struct stat status{};
  if (::stat(_path.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    throw_errno(_path.native());
  }
  return Identity::of(status);
}

bool SharedFile::changed() const {
  try {
    return !_seen || !(*_seen == _identity());
  } catch (const std::system_error&) {
    return true;  // Reading will tell what is wrong.
  }
}

std::optional<std::string> SharedFile::read() {
  std::optional<FileRead> read = read_if_there(_path);
  // The status comes with the bytes, not from a second `stat`, which might describe a file put
  // there after the read. A missing file is recorded too, so that a later `write` expects none.
  _seen = read ? Identity::of(read->status) : Identity{};
  if (!read) return std::nullopt;
  return std::move(read->bytes);
}

std::optional<fs::path> SharedFile::write(std::string_view content) {
  std::optional<fs::path> aside;
  if (_damaged && fs::exists(_path)) aside = set_aside(_path);
  // Cleared after the copy, so that if `set_aside` throws, the next `write` tries again.
  _damaged = false;
  // What another process put there since this one last knew the file is kept, not written over.
  _seen = Identity::of(_seen ? replace_file(_path, content, _seen->original())
                             : replace_file(_path, content));
  return aside;
}

Json merge_records(const Json& base, const Json& ours, const Json& theirs) {
  const Index in_base = index_of(base);
  const Index in_ours = index_of(ours);
  const Index in_theirs = index_of(theirs);
  Json merged = Json::object();
  // The keys are known to differ, which spares the search for each among those before it.
  auto& members = merged.get_ref<Json::object_t&>();
  for (const auto& [id, record] : members_of(theirs)) {
    const Json* mine = find(in_ours, id);
    const Json* before = find(in_base, id);
    if (mine != nullptr) {
      // Without a record in `base`, the empty object makes each of our members count as changed,
      // so ours win when both sides made the same identifier.
      members.emplace_back(
          id, merge_members(before != nullptr ? *before : Json::object(), *mine, record));
    } else if (before == nullptr) {
      members.emplace_back(id, record);  // Made elsewhere.
    }
  }
  for (const auto& [id, record] : members_of(ours)) {
    // A record that is in `base` but not in `theirs` was removed elsewhere; it is dropped even if
    // it was changed here.
    const bool made_here = find(in_theirs, id) == nullptr && find(in_base, id) == nullptr;
    if (made_here) members.emplace_back(id, record);
  }
  return merged;
}

}  // namespace tavrel
