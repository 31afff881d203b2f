# Sourced by the build scripts: when ccache is installed, sets launcher to
# the cmake option that compiles through it, with the cache keyed on paths
# relative to the repository root, so that every checkout and build
# directory on this machine shares the cached objects.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
