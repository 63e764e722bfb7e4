#include "commands/vault/images.h"

#include <algorithm>
#include <cstdint>

#include "base/base64.h"
#include "base/fs.h"
#include "base/ulid.h"
#include "vault/layout.h"

namespace vd {

namespace {

// Where an owner's images live: notes/<slug>/assets or topics/<id>/assets.
struct Owner {
    std::string_view folder;  // "notes" or "topics"
    std::string_view what;    // the argument's name in the refusal
};
constexpr Owner kCountry{layout::kNotes, "country slug"};
constexpr Owner kTopic{layout::kTopics, "topic id"};

std::string owner_folder(const Owner& owner, const std::string& id) {
    return owner.folder == layout::kNotes ? layout::country_folder(id) : layout::topic_folder(id);
}

Result<std::string> save_image(const Owner& owner, const std::string& id, const std::string& image_data,
                               const std::string& filename, AppState& state) {
    OpenVault vault = TRY(write_vault(state));
    TRY(fs::require_plain_component(owner.what, id));
    if (!filename.empty()) TRY(fs::require_plain_component("file name", filename));
    std::string folder = owner_folder(owner, id);
    TRY(with_prefix("Failed to create assets directory: ", vault.root().create_dirs(layout::assets_folder(folder))));
    // An image too large to be read back is not stored (nor decoded): its
    // size from the text's length, less the bytes its closing "=" stand for.
    std::size_t padding = image_data.ends_with("==") ? 2 : image_data.ends_with('=') ? 1 : 0;
    std::uint64_t size = image_data.size() / 4 * 3;
    size -= std::min<std::uint64_t>(size, padding);
    if (size > vault::kMaxImageBytes) return fail("Failed to write image file: " + fs::too_large(size));
    std::string bytes = TRY(with_prefix("Failed to decode image data: ", base64::decode(image_data)));
    std::string name = filename.empty() ? "image_" + new_ulid() + ".png" : filename;
    TRY(with_prefix("Failed to write image file: ", vault.root().replace_file(layout::asset_file(folder, name), bytes)));
    return "assets/" + name;
}

Result<JsonRows> get_image(const Owner& owner, const std::string& id, const std::string& image_filename,
                           AppState& state) {
    OpenVault vault = TRY(read_vault(state));
    TRY(fs::require_plain_component(owner.what, id));
    TRY(fs::require_plain_component("image file name", image_filename));
    std::string file = layout::asset_file(owner_folder(owner, id), image_filename);
    if (!vault.root().exists(file)) return fail("Image not found: " + image_filename);
    std::string bytes = TRY(with_prefix("Failed to read image: ", vault.root().read_bytes(file, vault::kMaxImageBytes)));
    // The reply form built at once: a JSON text in quotes, since no character
    // of Base64 needs escaping. For the largest image that is one buffer of
    // 358 MB, not a second copy to quote.
    JsonRows reply;
    reply.text.reserve((bytes.size() + 2) / 3 * 4 + 2);
    reply.text += '"';
    base64::encode_to(reply.text, bytes);
    reply.text += '"';
    return reply;
}

}  // namespace

Result<std::string> save_note_image(SaveNoteImageArgs args, AppState& state) {
    return save_image(kCountry, args.country_slug, args.image_data, args.filename, state);
}

Result<std::string> save_topic_image(SaveTopicImageArgs args, AppState& state) {
    return save_image(kTopic, args.topic_id, args.image_data, args.filename, state);
}

Result<JsonRows> get_note_image(NoteImageArgs args, AppState& state) {
    return get_image(kCountry, args.country_slug, args.image_filename, state);
}

Result<JsonRows> get_topic_image(TopicImageArgs args, AppState& state) {
    return get_image(kTopic, args.topic_id, args.image_filename, state);
}

Result<void> delete_note_image(NoteImageArgs args, AppState& state) {
    OpenVault vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("country slug", args.country_slug));
    TRY(fs::require_plain_component("image file name", args.image_filename));
    std::string file = layout::asset_file(owner_folder(kCountry, args.country_slug), args.image_filename);
    if (!vault.root().exists(file)) return {};
    return with_prefix("Failed to delete image: ", vault.root().remove_file(file));
}

}  // namespace vd
