# Helpers that keep every layer's targets alike.

# zel44_add_subdirectories([DIR ...])
# Adds each given folder that has a CMakeLists.txt, in the order given, and skips the
# others, so a folder appears in the build once it gets code. Without folders: every
# folder of the current source directory, in name order (tests/<layer>, bench/<layer>).
function(zel44_add_subdirectories)
  # The folders' own CMakeLists see this function's variables: their names are kept apart.
  set(zel44_subdirs ${ARGN})
  if(NOT zel44_subdirs)
    file(GLOB zel44_subdirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT zel44_subdirs)
  endif()
  foreach(zel44_subdir IN LISTS zel44_subdirs)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${zel44_subdir}/CMakeLists.txt)
      add_subdirectory(${zel44_subdir})
    endif()
  endforeach()
endfunction()

# zel44_add_library(<target> [STATIC|SHARED|MODULE] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A layer's library. Headers are included by their path from the repository root
# ("shared/card_config.h", "kernel/core/card_model.h").
function(zel44_add_library target)
  cmake_parse_arguments(ARG "STATIC;SHARED;MODULE;INTERFACE" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  elseif(ARG_MODULE)
    set(kind MODULE)
  endif()
  add_library(${target} ${kind} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE zel44_warnings ${ARG_PRIVATE_LIBS})
endfunction()

# zel44_add_gtest(<target> LABEL <layer> SOURCES ... [LIBS ...] [NO_MAIN])
# A GoogleTest executable whose tests carry the ctest label of the layer they test,
# so `ctest -L core` runs one layer.
function(zel44_add_gtest target)
  cmake_parse_arguments(ARG "NO_MAIN" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "zel44_add_gtest(${target}): LABEL is required")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE zel44_warnings ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# zel44_add_benchmark(<target> SOURCES ... [LIBS ...])
# One Google Benchmark executable per layer (bench_core, bench_card, ...). Each also
# runs once as a short smoke test (label "bench") so a broken benchmark shows in CI.
function(zel44_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE zel44_warnings ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  add_test(NAME ${target}.smoke COMMAND ${target} --benchmark_min_time=0.001)
  set_tests_properties(${target}.smoke PROPERTIES LABELS bench TIMEOUT 600)
endfunction()
