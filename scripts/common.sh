# Shared by the build scripts: configure and build one build directory.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 4)}"  # JOBS in the environment wins
generator() { if command -v ninja >/dev/null 2>&1; then echo Ninja; else echo "Unix Makefiles"; fi; }
launcher() { if command -v ccache >/dev/null 2>&1; then echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"; fi; }
# build_dir DIR BUILD_TYPE [extra cmake args...]: configures and builds, showing the output of
# both steps (warnings included).
build_dir() {
  local dir="$1" type="$2"; shift 2
  cmake -S "$ROOT" -B "$ROOT/$dir" -G "$(generator)" -DCMAKE_BUILD_TYPE="$type" $(launcher) "$@"
  cmake --build "$ROOT/$dir" -j "$JOBS"
}
