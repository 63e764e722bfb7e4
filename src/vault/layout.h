// Every folder and file name of a vault, in one place. Paths here are
// relative to the vault folder and are resolved beneath it (vault/root.h).
#pragma once

#include <string>
#include <string_view>

namespace vd::layout {

inline constexpr std::string_view kVaultManifest = "vault.json";
inline constexpr std::string_view kTopicsManifest = "topics.json";
inline constexpr std::string_view kReadme = "README.md";
inline constexpr std::string_view kConfigFolder = ".verdalis";
inline constexpr std::string_view kConfigFile = ".verdalis/config.json";
inline constexpr std::string_view kLockFile = ".verdalis/lock";
inline constexpr std::string_view kNotes = "notes";
inline constexpr std::string_view kTopics = "topics";
inline constexpr std::string_view kAssets = "assets";
inline constexpr std::string_view kNoteExtension = ".md";

// notes/<slug>, topics/<topic id>: the folders that hold note files.
std::string country_folder(std::string_view slug);
std::string topic_folder(std::string_view topic_id);
// <folder>/<note id>.md
std::string note_file(std::string_view folder, std::string_view note_id);
// <folder>/assets and <folder>/assets/<name>
std::string assets_folder(std::string_view folder);
std::string asset_file(std::string_view folder, std::string_view name);

// Whether a folder entry is read as a note file: the extension (what follows
// the last dot, where a name whose only dot is its first character has none)
// is exactly "md".
bool is_note_candidate(std::string_view name);

}  // namespace vd::layout
