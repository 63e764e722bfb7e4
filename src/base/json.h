// The JSON mechanism of the back end, one file a part: the value
// (json_value.h), the wording of its errors (json_errors.h), the reader
// (json_reader.h) and the writer (json_writer.h).
#pragma once

#include "base/json_errors.h"
#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
