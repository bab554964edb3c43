// The index file of a Git directory ("index"), in Git's published format.
//
// Versions 2, 3 and 4 are read. Of the extensions, "TREE", "REUC" and "EOIE"
// are read and any other whose signature begins with an upper-case letter is
// skipped; any other stops the read with "unknown extension". An index is
// written in the version it was read in, entries sorted by path, with no
// extension at all and the trailing SHA-1. Writing goes through "index.lock"
// renamed over "index", so a reader never sees a half-written file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gitclient/objects/object_id.h"
#include "platform/file_system.h"

namespace gitclient {

struct IndexEntry {
  uint32_t ctime_seconds = 0;
  uint32_t ctime_nanoseconds = 0;
  uint32_t mtime_seconds = 0;
  uint32_t mtime_nanoseconds = 0;
  uint32_t device = 0;
  uint32_t inode = 0;
  uint32_t mode = 0;
  uint32_t user = 0;
  uint32_t group = 0;
  uint32_t size = 0;
  ObjectId id;
  uint8_t stage = 0;
  bool assume_valid = false;
  bool skip_worktree = false;
  bool intent_to_add = false;
  std::string path;
};

struct Index {
  uint32_t version = 2;
  std::vector<IndexEntry> entries;
};

// Parses the bytes of an index file.
Index parse_index(std::string_view data);

// The bytes of an index file for `index`; its entries must be sorted.
std::string serialize_index(const Index& index);

// Sorts entries by path byte by byte, then by stage.
void sort_index_entries(std::vector<IndexEntry>& entries);

// The index of a Git directory; a missing file is an empty index of version 2.
Index read_index(const std::string& git_dir);

// Writes the index through "index.lock" (created new; an existing one fails
// with the operating system's text) and renames it over "index".
void write_index(const std::string& git_dir, const Index& index);

// Fills an entry's file-system data from the status of the file just written
// or compared. Fails with "negative timestamps are not allowed" for times
// before 1970.
void set_file_data(IndexEntry& entry, const platform::FileStatus& status);

}  // namespace gitclient
