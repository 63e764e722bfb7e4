#include "commands/vault/vault_folder.h"

#include <cerrno>

#include "base/clock.h"
#include "base/console.h"
#include "base/fs.h"
#include "base/json.h"
#include "models/records.h"
#include "vault/layout.h"
#include "vault/root.h"

namespace vd {

namespace {

// A path holding NUL names nothing: the system would see only the part
// before the NUL, which is another path.
bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string config_text(std::string_view vault_name) {
    json::Writer w(json::Writer::Style::Pretty);
    w.begin_object();
    w.key("created").string(timestamp_text());
    w.key("name").string(vault_name);
    w.key("version").string("1.0");
    w.end_object();
    return std::move(w).text();
}

std::string readme_text(std::string_view vault_name) {
    std::string out = "# ";
    out.append(vault_name);
    out += "\n\nCreated: " + today_date() +
           "\n\n## Structure\n\n"
           "- `vault.json` - Manifest tracking all notes\n"
           "- `notes/` - Country folders (created when you add notes)\n"
           "- `.verdalis/` - App configuration\n";
    return out;
}

}  // namespace

Result<std::string> create_minimal_vault(CreateMinimalVaultArgs args) {
    console_line("Creating minimal vault at: " + args.destination);
    if (holds_nul(args.destination)) return fail("Failed to create vault directory: " + fs::system_message(EINVAL));
    fs::Path root(args.destination);
    TRY(with_prefix("Failed to create vault directory: ", fs::create_dirs(root)));
    TRY(with_prefix("Failed to create notes directory: ", fs::create_dirs(root / layout::kNotes)));
    TRY(with_prefix("Failed to create config directory: ", fs::create_dirs(root / layout::kConfigFolder)));
    // Exclusive: a vault that is already there keeps its manifest and counts.
    TRY(with_prefix("Failed to write manifest: ",
                    fs::create_file_exclusive(root / layout::kVaultManifest, file_form(new_vault_manifest()))));
    TRY(with_prefix("Failed to write config: ",
                    fs::replace_file(root / layout::kConfigFile, config_text(args.vault_name))));
    TRY(with_prefix("Failed to write README: ", fs::replace_file(root / layout::kReadme, readme_text(args.vault_name))));
    console_line("\u2705 Minimal vault created successfully!");
    return args.destination;
}

Result<std::string> open_vault(std::string path, AppState& state) {
    // A path holding NUL is refused before the folder is opened by it.
    if (holds_nul(path)) return fail("Not a valid Verdalis vault (vault.json not found)");
    vault::Root root{fs::Path(path)};
    const std::string manifest(layout::kVaultManifest);
    if (!root.exists(manifest)) return fail("Not a valid Verdalis vault (vault.json not found)");
    std::string text = TRY(with_prefix("Failed to read manifest: ", root.read_text(manifest, vault::kMaxManifestBytes)));
    // Read only as a test of the folder; nothing of it is kept.
    TRY(with_prefix("Invalid manifest format: ", read_vault_manifest(text)));
    return switch_vault(state, path);
}

}  // namespace vd
