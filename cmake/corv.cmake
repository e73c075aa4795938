# Build helpers: package groups found by glob, their tests, and the benchmarks.
#
# Test files are named <something>_test.cpp and sit beside the code they test. Their CTest label
# comes from the name: *_display_test.cpp -> display (needs an X server), *_slow_test.cpp -> slow
# (soak), *_e2e_test.cpp -> e2e (the real program on an X server of its own), *_interop_test.cpp ->
# interop (against an independent peer, run through scripts/interop.sh in a private network namespace
# with only loopback), anything else -> unit.

# Sources of the platform we do not build for stay out of the globs: the Windows layers are the
# files named *_windows.cpp (the portable logic beside them is built and tested everywhere), the
# SDL ones the SDL shell and the files named *_sdl.cpp.
if(WIN32)
  set(corv_other_platform "/sdlshell/|_sdl(_[a-z]+)?\\.cpp$")
else()
  set(corv_other_platform "_windows(_[a-z]+)?\\.cpp$|/ftstb/")
endif()

# GoogleTest's header, compiled once into a precompiled header that every test executable
# reuses. The donor is a small object library built with the same flags as the tests: GCC
# refuses a precompiled header built otherwise (-Winvalid-pch, an error under CORV_WERROR).
function(corv_test_pch_target)
  set(src "${CORV_BUILD}/generated/test_pch.cpp")
  file(CONFIGURE OUTPUT "${src}" CONTENT "// GoogleTest comes in through the precompiled header.\n")
  add_library(corv_test_pch OBJECT "${src}")
  target_link_libraries(corv_test_pch PRIVATE fmt::fmt GTest::gtest)
  target_precompile_headers(corv_test_pch PRIVATE <gtest/gtest.h>)
  corv_test_optimisation(corv_test_pch)
endfunction()

function(corv_use_test_pch target)
  target_precompile_headers(${target} REUSE_FROM corv_test_pch)
  corv_test_optimisation(${target})
endfunction()

# The test files themselves (fixtures, expectations, the inline code of the headers they use)
# compile at -O1 in the optimised builds: a third less compiler time than -O2 for the same checks,
# while the code under test, in the libraries, stays at the build's own level. The Debug build
# (and so the sanitizer builds) keeps -O0. The precompiled header's donor gets the same flag, or
# GCC would refuse the header.
function(corv_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# Test files spend most of their compile parsing the same project headers: a test binary compiles
# its files in batches, each batch one translation unit (CMake's unity build), which took a folder
# of HUD tests from 252 to 93 CPU-seconds and the world's tests from 215 to 76. The files of a
# batch share one scope, so a helper in one file's anonymous namespace must not share its name
# with another file's of the same folder: a clash of name and signature fails the build, and
# cmake/unity_names.py lists the quiet cases (a same-named helper with other parameters, or one
# that hides a package's name from the files after it) for a look. A file with compile definitions
# of its own is compiled alone (CMake keeps such files out of batches). CORV_UNITY_TESTS=OFF
# compiles every test file on its own.
option(CORV_UNITY_TESTS "Compile test files in batches (unity build)" ON)
set(CORV_UNITY_BATCH 8 CACHE STRING "Files per batch of a unity build")
# The libraries compile in batches too: the first batches built took 271 CPU-seconds where their
# files had taken 762 one by one. The files of a batch share their anonymous namespaces: a private
# type or constant named like another file's of the same namespace fails the build, and a private
# function so named would quietly join the other's overloads, which the unit test UnityNames
# (cmake/unity_names.py --libraries) fails on. Working on one library for a while,
# CORV_UNITY_LIBS=OFF rebuilds one file rather than its batch of eight.
option(CORV_UNITY_LIBS "Compile library files in batches (unity build)" ON)
function(corv_unity_tests target)
  if(CORV_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORV_UNITY_BATCH})
  endif()
endfunction()

# Fails the configure when target reaches any of the given libraries through its links, so a
# layer that must stay small (the computer opponent on the match server) cannot grow a
# dependency on fonts or the renderer by accident.
function(corv_forbid_links target)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    foreach(prop INTERFACE_LINK_LIBRARIES LINK_LIBRARIES)
      get_target_property(links ${t} ${prop})
      if(links)
        list(APPEND queue ${links})
      endif()
    endforeach()
  endwhile()
  foreach(bad IN LISTS ARGN)
    if(bad IN_LIST seen)
      message(FATAL_ERROR "${target} must not link ${bad} (it reaches it through its links)")
    endif()
  endforeach()
endfunction()

function(corv_group name)
  cmake_parse_arguments(G "" "" "DIRS;LINKS" ${ARGN})
  set(srcs)
  set(tests)
  foreach(dir IN LISTS G_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CORV_ROOT}/${dir}/*.cpp")
    foreach(f IN LISTS found)
      if(f MATCHES "${corv_other_platform}")
        # the other platform's window shell, its tests too
      elseif(f MATCHES "_test\\.cpp$")
        list(APPEND tests "${f}")
      elseif(f MATCHES "/fuzz/")
        # fuzz targets are built by `make fuzz` only
      else()
        list(APPEND srcs "${f}")
      endif()
    endforeach()
  endforeach()

  if(srcs)
    add_library(${name} STATIC ${srcs})
    if(CORV_UNITY_LIBS)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORV_UNITY_BATCH})
    endif()
    target_include_directories(${name} PUBLIC "${CORV_ROOT}")
    target_link_libraries(${name} PUBLIC ${G_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CORV_ROOT}")
    target_link_libraries(${name} INTERFACE ${G_LINKS})
  endif()

  # One test binary per folder and label, so a change rebuilds and reruns little.
  set(keys)
  foreach(t IN LISTS tests)
    get_filename_component(d "${t}" DIRECTORY)
    file(RELATIVE_PATH rel "${CORV_ROOT}" "${d}")
    string(REPLACE "/" "_" key "${rel}")
    if(t MATCHES "_e2e_test\\.cpp$")
      # End-to-end: each test starts an X server of its own, so they run side by side.
      set(label e2e)
    elseif(t MATCHES "_display_test\\.cpp$")
      set(label display)
    elseif(t MATCHES "_slow_test\\.cpp$")
      set(label slow)
    elseif(t MATCHES "_interop_test\\.cpp$")
      set(label interop)
    else()
      set(label unit)
    endif()
    set(key "${key}__${label}")
    # A test that replaces the global allocation functions (to count allocations) is compiled
    # alone: in a batch the compiler would see the replacement beside the other files' code. Its
    # operator delete frees what its operator new took from malloc, which GCC's new/delete pairing
    # check cannot see once GoogleTest's inlined new meets the replaced delete.
    file(STRINGS "${t}" replaces REGEX "^void\\*? *operator (new|delete)\\(")
    if(replaces)
      set_source_files_properties("${t}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                                                     COMPILE_OPTIONS -Wno-mismatched-new-delete)
    endif()
    list(APPEND keys "${key}")
    list(APPEND "files_${key}" "${t}")
    set("label_${key}" "${label}")
    if(label STREQUAL "display")
      # Display tests share one X server under `make test`: injected keys and focus must not
      # cross between them.
      set("lock_${key}" RESOURCE_LOCK xserver)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES keys)
  foreach(key IN LISTS keys)
    string(REPLACE "__unit" "" exe "test_${key}")
    add_executable(${exe} ${files_${key}})
    target_link_libraries(${exe} PRIVATE ${name} GTest::gtest_main GTest::gmock)
    corv_use_test_pch(${exe})
    corv_unity_tests(${exe})
    if(CORV_SANITIZE AND NOT label_${key} STREQUAL "unit")
      # The sanitizer trees run the unit tests alone: the others are built there only when asked for.
      set_target_properties(${exe} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    if(label_${key} STREQUAL "interop")
      # Listed and run through the namespace wrapper (CTest takes it as the binary's emulator).
      set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${CORV_ROOT}/scripts/interop.sh")
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${label_${key}}" ${lock_${key}})
  endforeach()
endfunction()

# Every bench/bench_<area>.cpp, or folder bench/bench_<area>/ of sources, is one benchmark binary.
# Each links corv_bench_main (bench/baseline.h: the same-run baselines, and a main that reports
# ratios); corv_bench_results gathers the binaries' reports into one results.json and table.
function(corv_benchmarks dir)
  cmake_parse_arguments(B "" "" "LINKS" ${ARGN})
  add_library(corv_bench_baseline STATIC "${CORV_ROOT}/${dir}/baseline.cpp")
  target_include_directories(corv_bench_baseline PUBLIC "${CORV_ROOT}")
  target_link_libraries(corv_bench_baseline PUBLIC grevel benchmark::benchmark)
  add_library(corv_bench_main STATIC "${CORV_ROOT}/${dir}/baseline_main.cpp")
  target_link_libraries(corv_bench_main PUBLIC corv_bench_baseline nlohmann_json::nlohmann_json)
  add_executable(corv_bench_results "${CORV_ROOT}/${dir}/results.cpp")
  target_link_libraries(corv_bench_results PRIVATE nlohmann_json::nlohmann_json)
  add_executable(test_bench_baseline "${CORV_ROOT}/${dir}/baseline_test.cpp")
  target_link_libraries(test_bench_baseline PRIVATE corv_bench_baseline GTest::gtest_main)
  corv_use_test_pch(test_bench_baseline)
  gtest_discover_tests(test_bench_baseline DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

  set(all_benches corv_bench_results)
  file(GLOB entries CONFIGURE_DEPENDS "${CORV_ROOT}/${dir}/bench_*")
  foreach(e IN LISTS entries)
    get_filename_component(n "${e}" NAME_WE)
    if(IS_DIRECTORY "${e}")
      file(GLOB_RECURSE s CONFIGURE_DEPENDS "${e}/*.cpp")
    elseif(e MATCHES "\\.cpp$")
      set(s "${e}")
    else()
      continue()
    endif()
    add_executable(${n} ${s})
    target_link_libraries(${n} PRIVATE ${B_LINKS} corv_bench_main)
    set_target_properties(${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CORV_BUILD}/bench")
    if(CORV_SANITIZE)
      # Benchmarks measure the optimised build; a sanitizer tree builds them only when asked for.
      set_target_properties(${n} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    list(APPEND all_benches ${n})
  endforeach()
  add_custom_target(benches DEPENDS ${all_benches})
endfunction()
