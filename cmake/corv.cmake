# Build helpers: package groups found by glob, their tests, and the benchmarks.
#
# Test files are named <something>_test.cpp and sit beside the code they test. Their CTest label
# comes from the name: *_display_test.cpp -> display (needs an X server), *_slow_test.cpp -> slow
# (soak and end-to-end), anything else -> unit.

# Window-shell backends of the platform we do not build for stay out of the globs.
if(WIN32)
  set(corv_other_platform "/sdlshell/")
else()
  set(corv_other_platform "/(windriver|win32)/")
endif()

function(corv_group name)
  cmake_parse_arguments(G "" "" "DIRS;LINKS" ${ARGN})
  set(srcs)
  set(tests)
  foreach(dir IN LISTS G_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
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
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${G_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${G_LINKS})
  endif()

  # One test binary per folder and label, so a change rebuilds and reruns little.
  set(keys)
  foreach(t IN LISTS tests)
    get_filename_component(d "${t}" DIRECTORY)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${d}")
    string(REPLACE "/" "_" key "${rel}")
    if(t MATCHES "_display_test\\.cpp$")
      set(label display)
    elseif(t MATCHES "_slow_test\\.cpp$")
      set(label slow)
    else()
      set(label unit)
    endif()
    set(key "${key}__${label}")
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
  add_library(corv_bench_baseline STATIC "${CMAKE_SOURCE_DIR}/${dir}/baseline.cpp")
  target_include_directories(corv_bench_baseline PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(corv_bench_baseline PUBLIC grevel benchmark::benchmark)
  add_library(corv_bench_main STATIC "${CMAKE_SOURCE_DIR}/${dir}/baseline_main.cpp")
  target_link_libraries(corv_bench_main PUBLIC corv_bench_baseline nlohmann_json::nlohmann_json)
  add_executable(corv_bench_results "${CMAKE_SOURCE_DIR}/${dir}/results.cpp")
  target_link_libraries(corv_bench_results PRIVATE nlohmann_json::nlohmann_json)
  add_executable(test_bench_baseline "${CMAKE_SOURCE_DIR}/${dir}/baseline_test.cpp")
  target_link_libraries(test_bench_baseline PRIVATE corv_bench_baseline GTest::gtest_main)
  gtest_discover_tests(test_bench_baseline DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

  set(all_benches corv_bench_results)
  file(GLOB entries CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/bench_*")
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
    set_target_properties(${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
    list(APPEND all_benches ${n})
  endforeach()
  add_custom_target(benches DEPENDS ${all_benches})
endfunction()
