/*
 * Builds each kind of Value through a static factory that sets the kind tag and only the field
 * that kind reads, leaving the rest at their defaults; find looks up object members by key.
 */
#include "base/json_value.h"

namespace vd::json {

Value Value::boolean(bool b) { Value v; v.kind_ = Kind::Bool; v.bool_ = b; return v; }
Value Value::uint(std::uint64_t n) { Value v; v.kind_ = Kind::UInt; v.uint_ = n; return v; }
Value Value::neg_int(std::int64_t n) { Value v; v.kind_ = Kind::NegInt; v.int_ = n; return v; }
Value Value::number(double d) { Value v; v.kind_ = Kind::Float; v.double_ = d; return v; }
Value Value::string(std::string s) { Value v; v.kind_ = Kind::String; v.string_ = std::move(s); return v; }
Value Value::array(std::vector<Value> items) {
    Value v; v.kind_ = Kind::Array; v.items_ = std::move(items); return v;
}
Value Value::object(std::vector<Member> members) {
    Value v; v.kind_ = Kind::Object; v.members_ = std::move(members); return v;
}

// Scans from the back so that, with duplicate keys, the last member wins; only object() fills
// members_, so any other kind gives nullptr.
const Value* Value::find(std::string_view key) const {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

}  // namespace vd::json
