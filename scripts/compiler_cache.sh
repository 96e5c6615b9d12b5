# Sourced by the build scripts: compile through ccache when it is installed,
# with paths taken relative to the tree, so that clones of the tree in other
# folders (a worktree, CI's fresh clone) reuse each other's objects.
compiler_cache=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
  compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
