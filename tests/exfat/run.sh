#!/usr/bin/env bash
# Runs the unit and driver tests once more with their vaults on an exFAT
# image, as on a memory stick: no hard links, no symbolic links, no Unix
# modes, and names compared without case. Needs root, a loop device and FUSE;
# where the machine has none of these it says why in one line and skips.
#   tests/exfat/run.sh [BUILD_DIR]     (default: build)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)

skip() { echo "exFAT run skipped: $*"; exit 0; }
for c in mkfs.exfat mount.exfat-fuse losetup; do
  command -v "$c" >/dev/null 2>&1 || skip "$c is not installed"
done
[ "$(id -u)" = 0 ] || skip "it needs root to attach a loop device"
[ -c /dev/fuse ] || skip "this machine has no /dev/fuse"

img="$build/exfat.img"
mnt="$build/exfat-mnt"
rm -f "$img"
truncate -s 512M "$img" || skip "no room for a 512 MB image in $build"
dev=$(losetup -f --show "$img" 2>/dev/null) || { rm -f "$img"; skip "no loop device could be attached"; }
cleanup() {
  mountpoint -q "$mnt" && { umount "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null; }
  losetup -d "$dev" 2>/dev/null
  rm -f "$img"
}
trap cleanup EXIT
mkfs.exfat "$dev" >/dev/null 2>&1 || skip "mkfs.exfat failed on $dev"
mkdir -p "$mnt"
mount.exfat-fuse -o allow_other "$dev" "$mnt" >/dev/null 2>&1 || skip "the exFAT image could not be mounted through FUSE"

# What exFAT cannot hold, and the tests that need it. The rest must pass.
left_out=(
  "ActivityTest.ActivityRowsForCountryAndTopicNotes|two folders whose names differ only in case"
  "Driver.ConsoleLinesCannotPassForReplies|a vault name holding a backslash and a double quote"
  "Search.RowsComeFromTheNoteAndItsFolder|a folder name that is not UTF-8"
  "ScanAwkward\.|a folder name that is not UTF-8"
  "HostileVault\.Links|symbolic links"
  "OwnFileElsewhere.ALinkBesideTheNote|symbolic links"
  "HostileVault.AWriteReplacesALinkAtItsNameAndNeverAsksItsTarget|symbolic links"
  "HostileVault.TheLockFileIsNeverReachedThroughALink|symbolic links"
  "LockFile.NeverGoesThroughALink|symbolic links"
  "ReplaceFile.KeepsTheOldModeAndRefusesFilesItsOwnerMayNotWrite|Unix modes"
  "ReplaceFile.KeepsTheOwnerWhereAllowed|file owners"
  "TopicsTest.SaveKeepsTheModeAndRefusesAReadOnlyManifest|Unix modes"
  "CountryNotes.RewritesKeepTheModeAndRefuseReadOnlyFiles|Unix modes"
  "Durability\.|(these stand in for the file system's own answers: hard links refused, a full disk; they run on the local disk)"
)
exclude=""
for entry in "${left_out[@]}"; do
  pattern=${entry%%|*}
  # A pattern with an escaped dot names the tests it begins.
  shown=${pattern//\\/}
  [[ $pattern == *\\* ]] && shown+="*"
  echo "exFAT run leaves out $shown: ${entry#*|}"
  exclude+="${exclude:+|}^${pattern}"
done
VD_TEST_TMPDIR="$mnt" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -E "$exclude"
