# Shared by scripts/run and scripts/test: configure and build one build tree.
# usage: lockwren_build <build-dir> <cmake arguments...>
lockwren_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

lockwren_build() {
  local dir=$1; shift
  cmake -S "$lockwren_root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}
