# Shared by install_test.sh and package_test.sh.
export LC_ALL=C
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every file an install holds, relative to its prefix: the programs and the
# desktop files, nothing of the tests, fuzzers, benchmarks or libraries.
expected_files() {
  local has_gui=$1
  echo bin/tessellor-cli
  echo share/man/man1/tessellor-cli.1.gz
  if [ "$has_gui" = 1 ]; then
    echo bin/tessellor
    echo share/applications/tessellor.desktop
    echo share/man/man1/tessellor.1.gz
    echo share/mime/packages/tessellor.xml
    echo share/icons/hicolor/scalable/apps/tessellor.svg
    for size in 16 22 24 32 48 64 128 256; do
      echo "share/icons/hicolor/${size}x${size}/apps/tessellor.png"
    done
  fi
}

# Fails unless the files under PREFIX are exactly those expected.
check_file_list() {
  local prefix=$1 has_gui=$2
  diff -u <(expected_files "$has_gui" | sort) <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
    fail "the files under $prefix differ from the expected ones (- expected, + found)"
}

# The programs of PREFIX/bin answer --version with the build's version, and
# tessellor does so without a display.
check_versions() {
  local bin=$1 version=$2 has_gui=$3
  [ "$("$bin/tessellor-cli" --version)" = "tessellor-cli $version" ] || fail "tessellor-cli --version: $("$bin/tessellor-cli" --version)"
  if [ "$has_gui" = 1 ]; then
    local out
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/tessellor" --version) ||
      fail "tessellor --version without a display"
    [ "$out" = "tessellor $version" ] || fail "tessellor --version: $out"
  fi
}

# The main window starts on FILE and keeps running (stopped after a few
# seconds): it found its Qt plugins and libraries and read the file.
check_window_starts() {
  local program=$1 file=$2 status=0
  QT_QPA_PLATFORM=offscreen timeout 4 "$program" "$file" >/dev/null 2>&1 || status=$?
  [ "$status" = 124 ] || fail "$program $file ended early with status $status"
}
