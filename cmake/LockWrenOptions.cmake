# The kind of library each layer is (see LOCKWREN_SHARED_LAYERS).
if(LOCKWREN_SHARED_LAYERS)
  set(LOCKWREN_LAYER_KIND SHARED)
else()
  set(LOCKWREN_LAYER_KIND STATIC)
endif()

# Compiler settings shared by every LockWren target, carried by an interface target.
add_library(lockwren_options INTERFACE)
target_compile_options(lockwren_options INTERFACE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
  -Woverloaded-virtual -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports false positives for coroutine frames and std::variant under optimisation.
  target_compile_options(lockwren_options INTERFACE -Wshadow=local -Wno-maybe-uninitialized -Wno-dangling-reference)
  # A unity source includes the .cpp files, so g++ takes their internal types for a header's.
  target_compile_options(lockwren_options INTERFACE $<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>)
endif()
if(LOCKWREN_WERROR)
  target_compile_options(lockwren_options INTERFACE -Werror)
endif()
target_compile_definitions(lockwren_options INTERFACE QT_NO_KEYWORDS)
target_include_directories(lockwren_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)

# lld links in a fraction of GNU ld's time, most of all the sanitizer tree's programs (each links the
# whole core): taken when installed (scripts/install-deps installs it).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld LOCKWREN_HAVE_LLD)
if(LOCKWREN_HAVE_LLD)
  target_link_options(lockwren_options INTERFACE -fuse-ld=lld)
endif()

# UBSan's checks of null and misaligned pointers, object sizes and pointer arithmetic's overflow are
# left out: a null or out-of-bounds access still stops the test (a segmentation fault, AddressSanitizer),
# misalignment does not fault on the processors we ship for, and together they doubled UBSan's share
# of the sanitizer tree's compile time and size. The checks kept find what nothing else would: signed
# overflow, shifts, division by zero, array bounds, invalid bool and enum values, a function's missing
# return, and a call through an object of the wrong dynamic type (vptr: the screens downcast pages).
if(LOCKWREN_SANITIZE)
  set(_lockwren_san -fsanitize=address,undefined -fno-sanitize=null,alignment,object-size,pointer-overflow
      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(lockwren_options INTERFACE ${_lockwren_san})
  target_link_options(lockwren_options INTERFACE ${_lockwren_san})
  # A local read before it is written reads a pattern, not what the lightly optimised build happened
  # to leave there: it fails here as it may in the optimised program (AddressSanitizer fills new heap
  # memory alike). The suite runs in this tree only.
  target_compile_options(lockwren_options INTERFACE -ftrivial-auto-var-init=pattern)
endif()

# Collects the sources of a layer: every .cpp below the given folders.
function(lockwren_sources out)
  set(_all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND _all ${_found})
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()
