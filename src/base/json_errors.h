// The wording of JSON errors: how a value is named when it is of the wrong
// kind, for the record readers and for the arguments of commands alike.
#pragma once

#include <string>
#include <string_view>

#include "base/json_value.h"

namespace vd::json {

// How a value is named in type errors: "null", "boolean `true`",
// "integer `5`", "floating point `2.0`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);
std::string describe_string(std::string_view s);
std::string describe_float(double d);
// The one wording of a value of the wrong kind: "invalid type: {found}, expected {wanted}".
std::string invalid_type_text(std::string_view found, std::string_view wanted);

}  // namespace vd::json
