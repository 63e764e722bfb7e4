#include "vault/note_file.h"

#include <unicode/uchar.h>

#include <cstring>

#include "base/fs.h"
#include "base/text.h"
#include "base/utf8.h"

namespace vd {

namespace {

constexpr std::string_view kFence = "---";

// Cuts a text into lines at LF; a CR right before the LF goes with the line
// end. The text after the last LF is a line when it is not empty.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    // The next line, or nullopt at the end. `rest()` is then what follows it.
    std::optional<std::string_view> next() {
        if (pos_ >= text_.size()) return std::nullopt;
        std::size_t lf = text_.find('\n', pos_);
        std::string_view line;
        if (lf == std::string_view::npos) {
            line = text_.substr(pos_);
            pos_ = text_.size();
        } else {
            line = text_.substr(pos_, lf - pos_);
            pos_ = lf + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        return line;
    }
    std::string_view rest() const { return text_.substr(pos_); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool take_prefix(std::string_view line, std::string_view prefix, std::string_view& value) {
    if (line.size() < prefix.size() || line.compare(0, prefix.size(), prefix) != 0) return false;
    value = line.substr(prefix.size());
    return true;
}

void append_hex_escape(std::string& out, char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
    out += buf;
}

// Whether the quoted form writes the code point as \u{...}: it extends a
// grapheme, or it is not printable.
bool needs_hex_escape(char32_t cp) {
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND)) return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_UNASSIGNED:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        case U_SPACE_SEPARATOR:
            return cp != U' ';
        default:
            return false;
    }
}

// Not the echo in JSON errors (base/json_errors.cpp): this is the tag form that vaults hold and the page decodes, NUL as \0 and non-printables through ICU.
void append_quoted_item(std::string& out, std::string_view item) {
    out.push_back('"');
    for (std::size_t i = 0; i < item.size();) {
        unsigned char c = static_cast<unsigned char>(item[i]);
        if (c < 0x80) {
            switch (c) {
                case '\\': out += "\\\\"; break;
                case '"': out += "\\\""; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                case '\n': out += "\\n"; break;
                case '\0': out += "\\0"; break;
                default:
                    if (c < 0x20 || c == 0x7F) append_hex_escape(out, c);
                    else out.push_back(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        // Items arrive as JSON text, so they are well-formed UTF-8.
        utf8::Decoded d = utf8::decode(item, i);
        if (d.len == 0) d = {0xFFFD, 1};
        if (needs_hex_escape(d.cp)) append_hex_escape(out, d.cp);
        else out.append(item.substr(i, d.len));
        i += d.len;
    }
    out.push_back('"');
}

}  // namespace

std::string_view trim_list_brackets(std::string_view value) {
    std::size_t begin = 0, end = value.size();
    while (begin < end && (value[begin] == '[' || value[begin] == ']')) ++begin;
    while (end > begin && (value[end - 1] == '[' || value[end - 1] == ']')) --end;
    return value.substr(begin, end - begin);
}


std::vector<std::string> parse_list_value(std::string_view value) {
    std::vector<std::string> items;
    split_list_value(value, [&](std::string_view item) { items.emplace_back(item); });
    return items;
}

std::optional<NoteView> parse_note_view(std::string_view text) {
    Lines lines(text);
    auto first = lines.next();
    if (!first || *first != kFence) return std::nullopt;

    NoteView note;
    bool closed = false;
    while (auto line = lines.next()) {
        if (*line == kFence) {
            closed = true;
            break;
        }
        // Every key is at least two letters, a colon and a space.
        if (line->size() < 4) continue;
        std::string_view v;
        switch ((*line)[0]) {
            case 'i': if (take_prefix(*line, "id: ", v)) note.id = v; break;
            case 't':
                if (take_prefix(*line, "title: ", v)) note.title = v;
                else if (take_prefix(*line, "tags: ", v)) note.tags = v;
                else if (take_prefix(*line, "topic_id: ", v)) note.topic_id = v;
                break;
            case 'd': if (take_prefix(*line, "date: ", v)) note.date = v; break;
            case 'c': if (take_prefix(*line, "country_targets: ", v)) note.country_targets = v; break;
            default: break;
        }
    }
    // The body: its lines joined by LF, White_Space-trimmed. Trimming first
    // gives the same bounds, since CR and LF are White_Space; content_of
    // then drops the CR of each CR LF.
    if (closed) note.body = text::trim_white_space(lines.rest());
    return note;
}

std::string_view content_of(const NoteView& note, std::string& scratch) {
    std::string_view body = note.body;
    std::size_t cr = body.find('\r');
    if (cr == std::string_view::npos) return body;
    scratch.assign(body.substr(0, cr));
    for (std::size_t i = cr; i < body.size(); ++i) {
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
        scratch.push_back(body[i]);
    }
    return scratch;
}

Note to_note(const NoteView& view) {
    Note note;
    note.id.assign(view.id);
    note.fields.title.assign(view.title);
    note.date.assign(view.date);
    for_each_list_item(view.tags, [&](std::string_view item) { note.fields.tags.emplace_back(item); });
    if (view.topic_id) note.topic_id.emplace(*view.topic_id);
    for_each_list_item(view.country_targets,
                       [&](std::string_view item) { note.fields.country_targets.emplace_back(item); });
    std::string scratch;
    note.fields.content.assign(content_of(view, scratch));
    return note;
}

std::optional<Note> parse_note(std::string_view text) {
    std::optional<NoteView> view = parse_note_view(text);
    if (!view) return std::nullopt;
    return to_note(*view);
}

namespace {

void append_plain_item(std::string& out, std::string_view item) { out += item; }

// "[", the items joined by ", ", "]"; `write` appends one item.
template <class Write>
void append_list(std::string& out, std::span<const std::string> items, Write write) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        write(out, items[i]);
    }
    out += ']';
}

template <class Write>
std::string list_form(std::span<const std::string> items, Write write) {
    std::string out;
    append_list(out, items, write);
    return out;
}

// The header lines of the three forms. Each line's prefix and value are
// written in one place (append_line); a form is the list of its lines.
enum class Line { Id, Title, Date, QuotedTags, PlainTags, EmptyTopicId, TopicId, CountryTargets };

constexpr Line kNewCountryForm[] = {Line::Id,         Line::Date,         Line::Title,
                                    Line::QuotedTags, Line::EmptyTopicId, Line::CountryTargets};
constexpr Line kRewrittenCountryForm[] = {Line::Id, Line::Date, Line::Title, Line::QuotedTags};
constexpr Line kTopicForm[] = {Line::Id,        Line::Title,   Line::Date,
                               Line::PlainTags, Line::TopicId, Line::CountryTargets};

void append_line(std::string& out, Line line, const NoteHeader& h) {
    switch (line) {
        case Line::Id: out.append("id: ").append(h.id); break;
        case Line::Title: out.append("title: ").append(h.fields.title); break;
        case Line::Date: out.append("date: ").append(h.date); break;
        case Line::QuotedTags: append_list(out.append("tags: "), h.fields.tags, append_quoted_item); break;
        case Line::PlainTags: append_list(out.append("tags: "), h.fields.tags, append_plain_item); break;
        case Line::EmptyTopicId: out.append("topic_id: "); break;
        case Line::TopicId: out.append("topic_id: ").append(h.topic_id); break;
        case Line::CountryTargets:
            append_list(out.append("country_targets: "), h.country_targets, append_plain_item);
            break;
    }
    out += '\n';
}

std::size_t list_size(std::span<const std::string> items) {
    std::size_t size = 0;
    for (const std::string& item : items) size += item.size() + 2;
    return size;
}

// The fence, the form's header lines, the fence, an empty line and the content.
std::string note_file_text(std::span<const Line> form, const NoteHeader& h) {
    const std::string& content = h.fields.content;
    // The values, and room for the prefixes, fences and brackets; only the
    // escapes of quoted tags can need more.
    std::size_t size = content.size() + h.id.size() + h.fields.title.size() + h.date.size() + h.topic_id.size() +
                       list_size(h.fields.tags) + list_size(h.country_targets) + 96;
    std::string out;
    out.reserve(size);
    out.append(kFence) += '\n';
    for (Line line : form) append_line(out, line, h);
    out.append(kFence).append("\n\n").append(content);
    return out;
}

}  // namespace

std::string quoted_list(const std::vector<std::string>& items) { return list_form(items, append_quoted_item); }
std::string plain_list(const std::vector<std::string>& items) { return list_form(items, append_plain_item); }

std::string new_country_note_text(const NoteHeader& header) { return note_file_text(kNewCountryForm, header); }

std::string rewritten_country_note_text(const NoteHeader& header) {
    return note_file_text(kRewrittenCountryForm, header);
}

std::string topic_note_text(const NoteHeader& header) { return note_file_text(kTopicForm, header); }

Result<void> require_single_line(std::string_view what, std::string_view value) {
    if (value.find_first_of("\n\r") == std::string_view::npos) return {};
    return fail("Invalid " + std::string(what) + ": must not contain a line break");
}

Result<void> require_single_line_items(std::string_view what, const std::vector<std::string>& items) {
    for (const auto& item : items) TRY(require_single_line(what, item));
    return {};
}

Result<void> require_note_id(std::string_view note_id) {
    TRY(fs::require_plain_component("note id", note_id));
    return require_single_line("note id", note_id);
}

Result<NoteOnDisk> read_note_file(const vault::Root& root, const std::string& rel) {
    auto read = TRY(with_prefix("Failed to read note: ", root.read_text_versioned(rel)));
    return NoteOnDisk{parse_note(read.text), read.version};
}

Error changed_on_disk(std::string_view note_id) {
    return fail("Note " + std::string(note_id) + " was changed on disk since it was read");
}

Result<void> bound_answer(fs::Bound bound, std::string_view note_id, Result<void> gone) {
    switch (bound) {
        case fs::Bound::kDone: return {};
        case fs::Bound::kChanged: return changed_on_disk(note_id);
        case fs::Bound::kGone: return gone;
    }
    return {};
}

}  // namespace vd
