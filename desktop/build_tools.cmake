# The compiler cache and the linker, when installed, for the top-level
# project and for desktop/ configured on its own. Included before any target
# is made, once the build type is known.
#
# Every build tree compiles the same sources, so the cache is told where the
# checkout starts: it then hashes paths relative to the compiling directory,
# and two trees at the same depth (build/<name>/desktop/...) share their
# objects whatever their names, and clones share most of them. It leaves the compiling
# directory out of the hash too, which it otherwise adds for files built
# with debug information; the objects' sources are named relative to it, so
# their debug information still leads to the right files.
#
# It caches files built with a precompiled header only when told that the
# header's macros and time stamps may be trusted, and that a header just
# written (the precompiled one) may be hashed.
#
# It finds a file's includes in the dependency file the compiler writes
# anyway (depend mode) rather than by running the preprocessor first: a
# file not in the cache costs one compile, not a preprocessing run besides.
# Trees share their objects by that (direct) hash either way.
find_program(MIROVANE_CCACHE ccache)
if(MIROVANE_CCACHE)
  get_filename_component(ccache_base_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(ccache_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${ccache_base_dir}" CCACHE_NOHASHDIR=1
      CCACHE_DEPEND=1)
  if(MIROVANE_PCH)
    list(APPEND ccache_launcher
         CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)
  endif()
  list(APPEND ccache_launcher "${MIROVANE_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ccache_launcher})
endif()

# lld links the test binaries four times as fast as the default linker.
# Not in release builds: GCC optimises those across files through a plugin
# of the system's linker, which lld does not load.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld MIROVANE_HAVE_LLD)
  if(MIROVANE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# How much debug information the Debug and RelWithDebInfo trees carry: full
# (-g) or lines (-g1: the function, file and line of every address, which
# is what backtraces and sanitizer reports print, in a quarter less compile
# time and a third of the disk). ./test.sh asks for lines on CI, whose trees
# nobody steps through; the environment gives the first configure's choice.
set(MIROVANE_DEBUG_INFO "$ENV{MIROVANE_DEBUG_INFO}" CACHE STRING "Debug information: full or lines")
set_property(CACHE MIROVANE_DEBUG_INFO PROPERTY STRINGS full lines)
if(MIROVANE_DEBUG_INFO STREQUAL "lines")
  # After the build type's own -g on the command line, so it wins.
  add_compile_options($<$<AND:$<CONFIG:Debug,RelWithDebInfo>,$<COMPILE_LANGUAGE:C,CXX>>:-g1>)
elseif(NOT MIROVANE_DEBUG_INFO STREQUAL "" AND NOT MIROVANE_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "MIROVANE_DEBUG_INFO '${MIROVANE_DEBUG_INFO}' is neither full nor lines")
endif()
