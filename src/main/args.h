// Reading one named argument of a command from its payload, with the failure
// texts the page relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/dispatcher.h"
#include "models/records.h"

namespace vd::args {

// One request as the readers see it.
struct Context {
    std::string_view command;
    const Payload& payload;
    AppState& state;
    // Set when the table is only being listed: the row writes its arguments
    // here instead of reading them, and no command runs.
    std::vector<ArgumentSpec>* listing = nullptr;
};

// Each argument kind: its key, the type handed to the command, and the word
// that names the kind when the table is listed.
struct Text {
    std::string_view key;
    using type = std::string;
    static constexpr std::string_view kind = "text";
};
struct Texts {
    std::string_view key;
    using type = std::vector<std::string>;
    static constexpr std::string_view kind = "text list";
};
struct OptionalText {
    std::string_view key;
    using type = std::optional<std::string>;
    static constexpr std::string_view kind = "optional text";
};
struct Flag {
    std::string_view key;
    using type = bool;
    static constexpr std::string_view kind = "flag";
};
struct Count {
    std::string_view key;
    using type = std::uint64_t;
    static constexpr std::string_view kind = "count";
};

// The fields a page was shown of a note, as one object under one key:
// absent when the key is missing or null.
struct OptionalNoteFields {
    std::string_view key;
    using type = std::optional<NoteFields>;
    static constexpr std::string_view kind = "optional note fields";
};
struct OptionalTopicNoteFields {
    std::string_view key;
    using type = std::optional<TopicNoteFields>;
    static constexpr std::string_view kind = "optional topic note fields";
};

// Each fails with the whole text "invalid args `{key}` for command `{name}`: {cause}".
Result<std::string> read(const Context& c, const Text& a);
Result<std::vector<std::string>> read(const Context& c, const Texts& a);
Result<std::optional<std::string>> read(const Context& c, const OptionalText& a);
Result<bool> read(const Context& c, const Flag& a);
Result<std::uint64_t> read(const Context& c, const Count& a);
// The object must hold exactly the fields' keys (those of note_fields or
// topic_note_fields), each of its kind.
Result<std::optional<NoteFields>> read(const Context& c, const OptionalNoteFields& a);
Result<std::optional<TopicNoteFields>> read(const Context& c, const OptionalTopicNoteFields& a);

// The one reading of a note's editable fields: their keys, kinds and order.
// `read` takes a kind with its key and gives the value: a row's arguments
// read one by one, or the members of one object.
template <class Read>
NoteFields note_fields(Read&& read) {
    return {.title = read(Text{"title"}), .content = read(Text{"content"}), .tags = read(Texts{"tags"})};
}
template <class Read>
TopicNoteFields topic_note_fields(Read&& read) {
    return {note_fields(read), read(Texts{"countryTargets"})};
}

}  // namespace vd::args
