#!/usr/bin/env bash
# The include rule the compiler cannot keep by itself. A layer's include path
# holds only its own folders and those below it, so an upward include does
# not compile, unless it climbs out of the layer's folder: an include that
# climbs with "..", names an absolute path, or is computed by a macro reaches
# any file of src/. Each such include in FOLDER is refused, one line each.
#   tests/layers/check.sh FOLDER       (e.g. src)
set -uo pipefail
folder=${1:?usage: check.sh FOLDER}
[ -d "$folder" ] || { echo "no folder $folder" >&2; exit 2; }

status=0
refuse() { echo "$1: $2: $3"; status=1; }
while IFS= read -r hit; do
  place=${hit%%:*}; rest=${hit#*:}; place+=":${rest%%:*}"; line=${rest#*:}
  if [[ $line =~ ^[[:space:]]*#[[:space:]]*(include|include_next|import)[[:space:]]*([\"\<])([^\"\>]*)[\"\>] ]]; then
    path=${BASH_REMATCH[3]}
    if [[ $path == /* ]]; then
      refuse "$place" absolute "$path"
    elif [[ /$path/ == */../* ]]; then
      refuse "$place" climbs "$path"
    fi
  else
    refuse "$place" computed "${line#"${line%%[![:space:]]*}"}"
  fi
done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' --include='*.inc' \
              '^[[:space:]]*#[[:space:]]*(include|include_next|import)([^_[:alnum:]]|$)' "$folder" | LC_ALL=C sort)
exit $status
