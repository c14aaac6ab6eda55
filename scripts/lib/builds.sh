# The two builds of this checkout, configured one way for scripts/test and scripts/fuzz. Sourced
# from the checkout's root.

# The compiler cache keys on paths relative to the checkout, so a fresh clone in another folder
# still finds what an earlier build compiled.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

# The sanitizer build: clang, so that the same instrumented libraries serve the sanitizer tests and
# the libFuzzer targets.
sanitize_compiler=clang++-19
# Its sanitizers put function names and lines into their reports through LLVM's symbolizer.
if [ -x /usr/bin/llvm-symbolizer-19 ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-19
fi

# configure_build ordinary|sanitize: configures build/ or build-sanitize/, named then by build_dir.
configure_build() {
  local kind=$1
  build_dir=build
  local args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if [ "$kind" = sanitize ]; then
    build_dir=build-sanitize
    args=(-DCMAKE_BUILD_TYPE=Debug -DQUILLORA_SANITIZE=ON -DQUILLORA_BENCHMARKS=OFF
          "-DCMAKE_CXX_COMPILER=$sanitize_compiler")
    # The page is the same whatever the C++ flags: the one the ordinary build made is embedded
    # instead of being built again (scripts/test brings it up to date first).
    local page_dist=
    [ -f build/CMakeCache.txt ] && page_dist=$PWD/build/src/platform/page-dist
    args+=("-DQUILLORA_PAGE_DIST_DIR=$page_dist")
    # A folder configured for another compiler (g++ made this build before) cannot switch in place.
    local cache=$build_dir/CMakeCache.txt
    if [ -f "$cache" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*$sanitize_compiler\$" "$cache"; then
      echo "== $build_dir was made by another compiler: made again with $sanitize_compiler" >&2
      rm -rf "$build_dir"
    fi
  fi
  # Ninja keeps every core busy across the targets; a folder made with another generator keeps it.
  if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    args+=(-G Ninja)
  fi
  command -v ccache >/dev/null 2>&1 && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build_dir" "${args[@]}"
}
