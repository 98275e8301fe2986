#!/usr/bin/env bash
# Usage: package_test.sh BUILD_DIR VERSION HAS_GUI DATA_DIR
# Builds the Debian package of the (already built) tree with CPack, checks
# its control fields, then installs it into a scratch dpkg root, runs its
# programs there and removes it again. dpkg --root keeps its own database in
# the scratch root, so nothing of this machine's is touched and no root
# rights are needed; the dependencies are not in that database, so they are
# forced there and checked against this machine's packages instead.
set -euo pipefail
build=$1 version=$2 has_gui=$3 data=$4
source "$(dirname "$0")/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
[ "$(basename "$deb")" = "tessellor_${version}-1_amd64.deb" ] || [ "$(dpkg --print-architecture)" != amd64 ] ||
  fail "package named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessellor ] || fail "Package: $(field Package)"
[ "$(field Version)" = "${version}-1" ] || fail "Version: $(field Version)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long Description"
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/|.*//' | tr -d ' ')
# dpkg-shlibdeps named the distribution's libraries.
wanted=(libc6 libstdc++6 libjpeg62-turbo libpng16-16 libtiff6 libopenjp2-7)
[ "$has_gui" = 1 ] && wanted+=(libqt6widgets6 qt6-qpa-plugins)
for package in "${wanted[@]}"; do
  grep -Fxq "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
# Every package named is one this machine has installed (it builds and runs
# the programs, so the names are the distribution's own).
for package in $names; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    fail "dependency $package is no installed package here"
done

# Install into the scratch root.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin"/{info,updates,triggers}
touch "$admin/status" "$admin/available"
dpkg_root() {
  dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless "$@"
}
dpkg_root --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
dpkg_root -s tessellor 2>/dev/null | grep -q '^Status: install ok installed' || fail "not installed in the scratch root"
check_file_list "$root/usr" "$has_gui"
# Its programs run from there, on the libraries of this machine.
check_versions "$root/usr/bin" "$version" "$has_gui"
[ "$has_gui" = 1 ] && check_window_starts "$root/usr/bin/tessellor" "$data/transactions/face-jpeg.eft"

# Removal leaves nothing of it.
dpkg_root --purge tessellor >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
left=$(find "$root" -mindepth 1 -path "$root/var" -prune -o -print)
[ -z "$left" ] || fail "left after removal: $left"
if dpkg_root -s tessellor >/dev/null 2>&1; then fail "still known after removal"; fi
echo "package: $(basename "$deb") installs, runs and removes cleanly"
