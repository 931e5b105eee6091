# shellcheck shell=bash
# Sourced by the scripts that build. The compiler cache lives outside the
# clone (~/.cache/ccache), so a run on the machine that just built the change
# compiles almost nothing. Paths are hashed relative to the clone, and the
# folder a file was built in is left out of the hash (debug information keeps
# the first clone's folder, which only a debugger would notice), so another
# clone of the same tree hits too.
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
