// A JSON value as `parse` builds it, for payloads of any shape (the command
// bridge, the driver, the plug-ins).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd::json {

// A parsed JSON value. Objects keep their members in text order, duplicates
// included; `find` answers the last member with the key.
class Value {
public:
    enum class Kind { Null, Bool, UInt, NegInt, Float, String, Array, Object };
    using Member = std::pair<std::string, Value>;

    Value() = default;
    static Value null() { return {}; }
    static Value boolean(bool b);
    static Value uint(std::uint64_t n);
    static Value neg_int(std::int64_t n);
    static Value number(double d);
    static Value string(std::string s);
    static Value array(std::vector<Value> items);
    static Value object(std::vector<Member> members);

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_bool() const { return kind_ == Kind::Bool; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_object() const { return kind_ == Kind::Object; }

    bool as_bool() const { return bool_; }
    std::uint64_t as_uint() const { return uint_; }
    std::int64_t as_neg_int() const { return int_; }
    double as_double() const { return double_; }
    const std::string& as_string() const { return string_; }
    const std::vector<Value>& items() const { return items_; }
    const std::vector<Member>& members() const { return members_; }

    const Value* find(std::string_view key) const;

private:
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    std::uint64_t uint_ = 0;
    std::int64_t int_ = 0;
    double double_ = 0;
    std::string string_;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

}  // namespace vd::json
