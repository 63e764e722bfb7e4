// topics.json: the one reader and the one writer of the topics manifest.
#pragma once

#include "base/result.h"
#include "models/records.h"
#include "vault/root.h"

namespace vd {

// Reads <vault>/topics.json; writes and returns the default manifest when the
// file is missing. Takes no lock: callers hold theirs.
Result<TopicsManifest> load_topics_manifest(const vault::Root& vault);

// Replaces <vault>/topics.json with the manifest in the file form.
Result<void> save_topics_manifest(const vault::Root& vault, const TopicsManifest& manifest);

}  // namespace vd
