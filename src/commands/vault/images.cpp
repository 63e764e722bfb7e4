#include "commands/vault/images.h"

#include "base/base64.h"
#include "base/fs.h"
#include "base/ulid.h"

namespace vd {

namespace {

// Where an owner's images live: notes/<slug>/assets or topics/<id>/assets.
struct Owner {
    std::string_view folder;  // "notes" or "topics"
    std::string_view what;    // the argument's name in the refusal
};
constexpr Owner kCountry{"notes", "country slug"};
constexpr Owner kTopic{"topics", "topic id"};

fs::Path assets_folder(const OpenVault& vault, const Owner& owner, const std::string& id) {
    return vault.folder() / std::string(owner.folder) / id / "assets";
}

Result<std::string> save_image(const Owner& owner, const std::string& id, const std::string& image_data,
                               const std::string& filename, AppState& state) {
    OpenVault vault = TRY(write_vault(state));
    TRY(fs::require_plain_component(owner.what, id));
    if (!filename.empty()) TRY(fs::require_plain_component("file name", filename));
    fs::Path folder = assets_folder(vault, owner, id);
    TRY(with_prefix("Failed to create assets directory: ", fs::create_dirs(folder)));
    std::string bytes = TRY(with_prefix("Failed to decode image data: ", base64::decode(image_data)));
    std::string name = filename.empty() ? "image_" + new_ulid() + ".png" : filename;
    TRY(with_prefix("Failed to write image file: ", fs::replace_file(folder / name, bytes)));
    return "assets/" + name;
}

Result<std::string> get_image(const Owner& owner, const std::string& id, const std::string& image_filename,
                              AppState& state) {
    OpenVault vault = TRY(read_vault(state));
    TRY(fs::require_plain_component(owner.what, id));
    TRY(fs::require_plain_component("image file name", image_filename));
    fs::Path file = assets_folder(vault, owner, id) / image_filename;
    if (!fs::exists(file)) return fail("Image not found: " + image_filename);
    std::string bytes = TRY(with_prefix("Failed to read image: ", fs::read_bytes(file)));
    return base64::encode(bytes);
}

}  // namespace

Result<std::string> save_note_image(std::string country_slug, std::string image_data, std::string filename,
                                    AppState& state) {
    return save_image(kCountry, country_slug, image_data, filename, state);
}

Result<std::string> save_topic_image(std::string topic_id, std::string image_data, std::string filename,
                                     AppState& state) {
    return save_image(kTopic, topic_id, image_data, filename, state);
}

Result<std::string> get_note_image(std::string country_slug, std::string image_filename, AppState& state) {
    return get_image(kCountry, country_slug, image_filename, state);
}

Result<std::string> get_topic_image(std::string topic_id, std::string image_filename, AppState& state) {
    return get_image(kTopic, topic_id, image_filename, state);
}

Result<void> delete_note_image(std::string country_slug, std::string image_filename, AppState& state) {
    OpenVault vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("country slug", country_slug));
    TRY(fs::require_plain_component("image file name", image_filename));
    fs::Path file = assets_folder(vault, kCountry, country_slug) / image_filename;
    if (!fs::exists(file)) return {};
    return with_prefix("Failed to delete image: ", fs::remove_file(file));
}

}  // namespace vd
