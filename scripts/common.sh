# Shared by scripts/run and scripts/test: configure and build one build tree.
lockwren_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The optimised tree: the application scripts/run starts, and the tree CI builds and tests the same
# application in, with the same options, so that every landing proves scripts/run's build. It is
# batched (unity grouping) like the sanitizer tree: compiled source by source at -O2, g++ 12 reports
# false -Warray-bounds errors on string concatenations that no batch shows.
lockwren_release_dir="$lockwren_root/build/release"
lockwren_release_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -gz -DNDEBUG"
  -DCMAKE_UNITY_BUILD=ON -DLOCKWREN_WERROR=ON -DLOCKWREN_TESTS=ON
  -DLOCKWREN_BENCH=ON -DLOCKWREN_TEST_PROGRAMS=OFF)

# usage: lockwren_build <build-dir> [--target <target>...] [--] <cmake arguments...>
lockwren_build() {
  local dir=$1; shift
  local targets=()
  while [[ ${1-} == --target ]]; do targets+=(--target "$2"); shift 2; done
  [[ ${1-} == -- ]] && shift
  cmake -S "$lockwren_root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}
