#!/usr/bin/env bash
# The include rule's own test: fixture/src is a small copy of the source
# folders in which each file that begins with "// refused as RULE" makes one
# include that check.sh must refuse as RULE, and every other file includes
# only what the rule allows. This fails when the check lets such an include
# through, refuses an allowed one, or has a rule with no include here to
# refuse (a new rule comes with one).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here/fixture"
rules=(absolute climbs computed)

want=$(grep -rl --include='*.*' '^// refused as ' src | LC_ALL=C sort | while read -r f; do
  echo "$f: $(sed -n '1s|^// refused as \([a-z]*\).*|\1|p' "$f")"
done)
got=$(bash "$here/check.sh" src | sed -E 's|^([^:]*):[0-9]+: ([a-z]+): .*|\1: \2|' | LC_ALL=C sort)

problems=$(
  comm -23 <(echo "$want") <(echo "$got") | sed 's/^/let through (the rule no longer matches): /'
  comm -13 <(echo "$want") <(echo "$got") | sed 's/^/refused, though the fixture allows it: /'
  for r in "${rules[@]}"; do grep -q ": $r\$" <<<"$want" || echo "no refused include in the fixture for $r"; done
)
if [ -n "$problems" ]; then
  echo "The include rule's test (tests/layers) failed:"
  sed 's/^/  /' <<<"$problems"
  exit 1
fi
echo "each of the ${#rules[@]} include rules refuses its includes ($(wc -l <<<"$want")) and nothing else"
