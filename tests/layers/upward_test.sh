#!/usr/bin/env bash
# The layers' include paths themselves: each probe target compiles, with one
# layer's include path, a header that layer may see and then one of the layer
# above, which must not be found. This fails when a probe compiles or fails
# for another reason, as it would once a layer's include path reached higher.
#   tests/layers/upward_test.sh BUILD_DIR LAYER:HEADER...
set -uo pipefail
build=${1:?usage: upward_test.sh BUILD_DIR LAYER:HEADER...}
shift
targets=()
for probe in "$@"; do targets+=("vd_upward_probe_${probe%%:*}"); done
out=$(cmake --build "$build" --target "${targets[@]}" -- -k 0 2>&1)
status=0
for probe in "$@"; do
  layer=${probe%%:*} header=${probe#*:}
  # GCC: "fatal error: H: No such file or directory"; Clang: "fatal error: 'H' file not found".
  if grep -qE "fatal error: ('${header}' file not found|${header}: No such file)" <<<"$out"; then
    echo "the $layer layer cannot include $header"
  else
    echo "!! the $layer layer's probe did not fail on $header"
    status=1
  fi
done
[ $status = 0 ] || sed 's/^/  /' <<<"$out"
exit $status
