// The one JSON reader. It has two faces over one tokenizer: `Reader`, a
// cursor that typed record readers pull values from (so errors carry the
// position where reading stopped, and nothing is built that is thrown away),
// and `parse`, which builds a `Value` tree for payloads of any shape.
// Every failure is one cause text followed by " at line L column C".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/function_ref.h"
#include "base/json_value.h"
#include "base/result.h"

namespace vd::json {

inline constexpr int kMaxDepth = 128;

// Reads exactly one JSON value (surrounded only by JSON white space).
Result<Value> parse(std::string_view text);

// A pull cursor over one JSON text for typed readers.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Fails with `desc` and the current position.
    Error error(std::string_view desc) const;
    // Fails with `desc` at the position of the byte just peeked, i.e. counting it.
    Error error_at_peek(std::string_view desc) const;

    // Skips white space and returns the next byte, or nullopt at the end.
    std::optional<char> peek() {
        // Most tokens follow one another directly; white space takes the slow way.
        if (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
        }
        return skip_space_and_peek();
    }
    void bump() { ++pos_; }

    // Typed values. `what` is the expected kind's word for type errors.
    Result<std::string> read_string(std::string_view what = "a string");
    Result<std::uint64_t> read_u64();
    Result<bool> read_bool();
    // The same, reading into the caller's storage, so that records are filled
    // in place without moving each text through a Result.
    Result<void> read_string_into(std::string& out, std::string_view what = "a string");
    Result<void> read_optional_string_into(std::optional<std::string>& out);
    Result<void> read_string_list_into(std::vector<std::string>& out);

    // A value of the wrong kind stands next: consume what is needed to name it
    // and fail with "invalid type: {found}, expected {wanted}".
    Error invalid_type(std::string_view wanted);

    // Arrays and objects: `each` is called with the reader positioned at an
    // element (for objects, with the decoded key, before the value). Both check
    // the nesting depth and the punctuation between items.
    template <class F>
    Result<void> read_array(std::string_view wanted, F&& each) {
        TRY(open('[', wanted));
        for (bool first = true;; first = false) {
            if (!TRY(array_next(first))) break;
            TRY(each());
        }
        return close_array();
    }
    template <class F>
    Result<void> read_object(std::string_view wanted, F&& each) {
        TRY(open('{', wanted));
        std::string key;  // reused: most keys fit its inline buffer
        for (bool first = true;; first = false) {
            if (!TRY(object_next(first))) break;
            TRY(parse_key(key));
            TRY(each(std::move(key)));
        }
        return close_object();
    }

    // A value whose content nobody wants, still checked to be well formed.
    Result<void> skip_value();
    Result<Value> read_value();

    // After the top-level value: only white space may follow.
    Result<void> finish();

    // Records: an object with these keys, or an array of exactly their values
    // in key order. `field(i)` reads the value of key i in place.
    struct FieldSpec {
        std::string_view key;
        bool required;
    };
    template <class F>
    Result<void> read_record(std::string_view name, std::span<const FieldSpec> fields, F&& field) {
        return read_record_impl(name, fields, field);
    }

    std::size_t position() const { return pos_; }

private:
    // Record readers pass their field reader down without allocating per record.
    using FieldFn = FunctionRef<Result<void>(std::size_t)>;
    std::optional<char> skip_space_and_peek();
    Result<void> read_record_impl(std::string_view name, std::span<const FieldSpec> fields,
                                  FieldFn field);

    Result<void> open(char bracket, std::string_view wanted);
    Result<bool> next_item(bool first, char close, std::string_view eof, std::string_view comma);
    Result<bool> array_next(bool first);
    Result<bool> object_next(bool first);
    Result<void> parse_key(std::string& key);  // the key and the colon after it
    Result<void> close_array();
    Result<void> close_object();
    Result<void> parse_string_body(std::string& out);
    // A number as read, without the weight of a Value.
    struct Number {
        Value::Kind kind;  // UInt, NegInt or Float
        std::uint64_t uint = 0;
        std::int64_t neg_int = 0;
        double real = 0;
        Value value() const;
    };
    Result<Number> parse_number();
    Result<void> parse_ident(std::string_view rest);
    Result<void> enter();
    void leave() { --depth_; }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

// Reads a whole text as one typed value with `read`, then demands its end.
template <class T, class F>
Result<T> read_whole(std::string_view text, F&& read) {
    Reader r(text);
    T value = TRY(read(r));
    TRY(r.finish());
    return value;
}

}  // namespace vd::json
