/*
 * Decides whether a path may reach disk. Both checks split it and refuse control bytes, empty
 * components, "." and "..". They then look for ".git", and for links ".gitmodules", both in the
 * exact spelling and in the spellings that NTFS or HFS+ resolve to that name. Tree names get every
 * alias test; the working-tree check gets the NTFS and HFS tests only as PathProtection enables
 * them.
 */
#include "gitclient/worktree/path_rules.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gitclient/error.h"
#include "gitclient/util/ascii.h"
#include "gitclient/util/quote.h"
#include "gitclient/worktree/submodules.h"

namespace gitclient {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignore_case(text.substr(0, prefix.size()), prefix);
}

bool has_control_byte(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    // Only bytes below 0x20 and DEL count; bytes of 0x80 and above, as in UTF-8 names, pass.
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// What NTFS ignores after a name: only blanks and dots, or a colon and a stream name.
bool is_ntfs_tail(std::string_view tail) {
  for (size_t i = 0; i < tail.size(); ++i) {
    // Whatever follows a colon is a stream name, so ".git:x" matches here; an empty tail matches
    // too, giving the plain name.
    if (tail[i] == ':') return true;
    if (tail[i] != ' ' && tail[i] != '.') return false;
  }
  return true;
}

// `name` followed by nothing, or by what NTFS ignores.
bool is_ntfs_form_of(std::string_view component, std::string_view name) {
  // Example: ".GIT. ." matches ".git", while ".gitx" fails because "x" is neither blank nor dot.
  return starts_with_ignoring_case(component, name) && is_ntfs_tail(component.substr(name.size()));
}

bool is_ntfs_dot_git(std::string_view component) {
  return is_ntfs_form_of(component, ".git") || is_ntfs_form_of(component, "git~1");
}

// An 8.3 short name: `prefix`, "~", one or more digits (the first not 0), then an NTFS tail.
bool is_short_name_of(std::string_view component, std::string_view prefix) {
  if (!starts_with_ignoring_case(component, prefix)) return false;
  size_t at = prefix.size();
  if (at >= component.size() || component[at] != '~') return false;
  ++at;
  // "gitmod~1" and "GITMOD~12." pass; "gitmod~0" and "gitmod~" do not.
  if (at >= component.size() || component[at] < '1' || component[at] > '9') return false;
  while (at < component.size() && component[at] >= '0' && component[at] <= '9') ++at;
  return is_ntfs_tail(component.substr(at));
}

bool is_ntfs_dot_gitmodules(std::string_view component) {
  return is_ntfs_form_of(component, ".gitmodules") || is_short_name_of(component, "gitmod") ||
         is_short_name_of(component, "gi7eba");
}

// The component with the code points that HFS+ ignores taken out: U+200C to
// U+200F, U+202A to U+202E, U+206A to U+206F and U+FEFF.
std::string without_hfs_ignorables(std::string_view component) {
  std::string out;
  out.reserve(component.size());
  for (size_t i = 0; i < component.size();) {
    auto b0 = static_cast<uint8_t>(component[i]);
    // Each ignorable code point is three bytes in UTF-8 (U+200C is E2 80 8C), so only a whole
    // three-byte run is dropped and any other byte is copied alone. Example: ".g" E2 80 8C "it"
    // becomes ".git".
    if (i + 2 < component.size()) {
      auto b1 = static_cast<uint8_t>(component[i + 1]);
      auto b2 = static_cast<uint8_t>(component[i + 2]);
      bool ignorable = (b0 == 0xE2 && b1 == 0x80 && b2 >= 0x8C && b2 <= 0x8F) ||
                       (b0 == 0xE2 && b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) ||
                       (b0 == 0xE2 && b1 == 0x81 && b2 >= 0xAA && b2 <= 0xAF) ||
                       (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF);
      if (ignorable) {
        i += 3;
        continue;
      }
    }
    out.push_back(component[i]);
    ++i;
  }
  return out;
}

bool is_hfs_form_of(std::string_view component, std::string_view name) {
  // Removing code points only shortens the text, so a component shorter than the name can never
  // match.
  if (component.size() < name.size()) return false;
  return equals_ignore_case(without_hfs_ignorables(component), name);
}

bool is_drive_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A volume name at the start: "C:", or a share "\\server" / "//server".
bool begins_with_volume(std::string_view path) {
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') return true;
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  return path.size() >= 2 && is_sep(path[0]) && is_sep(path[1]);
}

// A reserved device name of Windows, alone or followed by a dot, a blank or a colon.
bool is_windows_device_name(std::string_view component) {
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  // This is reached only after a prefix match, so component[length] exists whenever the size
  // differs. "nul.txt" and "Con" match; "NULL" does not.
  auto tail_ok = [&](size_t length) {
    return component.size() == length || component[length] == '.' || component[length] == ' ' ||
           component[length] == ':';
  };
  for (std::string_view name : kPlain) {
    if (starts_with_ignoring_case(component, name) && tail_ok(name.size())) return true;
  }
  for (std::string_view name : {std::string_view("COM"), std::string_view("LPT")}) {
    // The name must be followed by exactly one digit from 1 to 9: "lpt1:" matches, while "com0"
    // and "com10" do not.
    if (starts_with_ignoring_case(component, name) && component.size() >= 4 &&
        component[3] >= '1' && component[3] <= '9' && tail_ok(4)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> split(std::string_view path, bool at_backslash) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Empty parts are kept so that check_common can refuse "a//b", a leading or trailing "/", and
  // "".
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || (at_backslash && path[i] == '\\')) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

[[noreturn]] void refuse_invalid(std::string_view text) { throw Error(kInvalidPath + quote(text)); }

[[noreturn]] void refuse_component(std::string_view text) {
  throw Error("invalid path component: " + quote(text));
}

[[noreturn]] void refuse_dots(std::string_view text, std::string_view component) {
  throw Error("invalid path " + quote(text) + ": cannot use " + quote(component));
}

[[noreturn]] void refuse_control(std::string_view text) {
  throw Error("invalid path " + quote(text) + ": contains control character");
}

// The order sets the text the user sees: control byte first, then an empty part anywhere, then a
// dot part. "a//.." therefore reports an invalid path.
void check_common(std::string_view path, const std::vector<std::string_view>& parts) {
  if (has_control_byte(path)) refuse_control(path);
  for (std::string_view part : parts) {
    if (part.empty()) refuse_invalid(path);
  }
  for (std::string_view part : parts) {
    if (part == "." || part == "..") refuse_dots(path, part);
  }
}

}  // namespace

bool is_dot_git_name(std::string_view component) {
  return equals_ignore_case(component, ".git") || equals_ignore_case(component, "git~1");
}

void check_tree_entry_name(std::string_view name) {
  // A tree name is split at backslashes whatever the protection, and its HFS forms of ".git" are
  // refused in every case too.
  std::vector<std::string_view> parts = split(name, /*at_backslash=*/true);
  if (has_control_byte(name)) refuse_control(name);
  if (begins_with_volume(name)) refuse_invalid(name);
  check_common(name, parts);
  for (std::string_view part : parts) {
    if (is_ntfs_dot_git(part) || is_hfs_form_of(part, ".git")) refuse_component(name);
  }
}

void check_worktree_path(std::string_view path, PathProtection protection, bool is_symlink) {
  std::vector<std::string_view> parts = split(path, /*at_backslash=*/protection.ntfs);
  check_common(path, parts);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    // ".git" is refused as the first component or in the middle. As the last of several it passes
    // this loop, so "a/.git" gets through, while ".git" and "a/.git/b" do not.
    bool guarded_position = i == 0 || i + 1 < parts.size();
    bool dot_git = is_dot_git_name(part) || (protection.hfs && is_hfs_form_of(part, ".git"));
    if (dot_git && guarded_position) refuse_component(path);
  }
  if (protection.ntfs) {
    if (begins_with_volume(path)) refuse_invalid(path);
    for (std::string_view part : parts) {
      // Exact names were handled by position above. Every other NTFS form, such as "a/.git.", is
      // refused at any position, with the invalid-path text.
      if ((is_ntfs_dot_git(part) && !is_dot_git_name(part)) || is_windows_device_name(part)) {
        refuse_invalid(path);
      }
    }
  }
  if (is_symlink) {
    for (std::string_view part : parts) {
      // The exact name, in any letter case, is refused without any protection set; its aliases are
      // tested only for a protected file system.
      if (equals_ignore_case(part, ".gitmodules") ||
          (protection.ntfs && is_ntfs_dot_gitmodules(part)) ||
          (protection.hfs && is_hfs_form_of(part, ".gitmodules"))) {
        throw Error(kGitmodulesSymlink);
      }
    }
  }
}

}  // namespace gitclient
