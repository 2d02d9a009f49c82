# Shared build rules. Every folder builds one static library from the sources it holds, so adding a
# source file never needs a change here; program entries (NCDBServer.cpp and the like) are left out.

function(nc_warnings target)
  # g++ 12 reports false -Wrestrict overlaps inside std::string concatenation at -O2 and above,
  # and, in optimised builds only, false -Warray-bounds and -Wstringop-overread (bytes appended to
  # a vector made with a size) and -Wmaybe-uninitialized (the vector inside a moved std::variant)
  # in the standard headers. These are g++'s own; clang (the fuzz build) needs none of them.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:-Wno-array-bounds -Wno-stringop-overread -Wno-maybe-uninitialized>)
endfunction()

set(NC_PROGRAM_NAMES NCDBServer NCServer NCScriptHost NCMacroHost NCVideoServer NCVideoThreadMJ NCDataUpload NCPublisher)

# nc_library(<target> [FOLDERS <dir>...] [FILES <source>...] [DEPS <lib>...]): every source of the
# folders, and single sources of a folder whose others belong to another library.
function(nc_library target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;FILES;DEPS" ${ARGN})
  set(sources)
  foreach(file ${ARG_FILES})
    list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  foreach(dir ${ARG_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    foreach(program ${NC_PROGRAM_NAMES})
      list(FILTER found EXCLUDE REGEX "/${program}\\.cpp$")
    endforeach()
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A folder that holds no code yet still links like one that does.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  nc_warnings(${target})
endfunction()

# nc_program(<name> <source> DEPS <lib>...)
function(nc_program name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  nc_warnings(${name})
endfunction()

# nc_test_folder(<dir> DEPS <lib>...): one GoogleTest program from every .cpp in tests/<dir>.
function(nc_test_folder dir)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${dir}")
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/ThreadSanitizer.cpp)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    NC_PROGRAM_DIR="${NC_PROGRAM_DIR}" NC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  nc_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 LABELS ${ARG_LABEL})
  set_property(GLOBAL APPEND PROPERTY NC_UNIT_TEST_PROGRAMS ${name})
endfunction()

# nc_system_tests(<dir>): every test_*.py in tests/<dir> runs with Debian's pytest inside its own
# network, mount and IPC namespace, so fixed ports and shared-memory names never collide. A script
# whose first line is "# rig: NAME" runs under tests/<dir>/NAME inside that namespace. In a build
# without sanitizers, the scripts named in NC_PLAIN_SYSTEM_TESTS are labelled "plain" as well.
function(nc_system_tests dir)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/test_*.py)
  foreach(script ${scripts})
    get_filename_component(stem ${script} NAME_WE)
    file(STRINGS ${script} first LIMIT_COUNT 1)
    set(rig)
    if(first MATCHES "^# rig: ([a-z]+)$")
      set(rig ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${CMAKE_MATCH_1})
    endif()
    add_test(NAME system.${stem}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/system/nsrun ${rig} /usr/bin/python3 -m pytest -q -p no:cacheprovider ${script})
    set(labels system)
    if(NOT NC_SANITIZE AND stem IN_LIST NC_PLAIN_SYSTEM_TESTS)
      set(labels "system;plain")
    endif()
    set_tests_properties(system.${stem} PROPERTIES TIMEOUT 600 LABELS "${labels}"
      ENVIRONMENT "NC_PROGRAM_DIR=${NC_PROGRAM_DIR};NC_TEST_PROGRAM_DIR=${CMAKE_BINARY_DIR}/tests;NC_SOURCE_DIR=${PROJECT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
  endforeach()
endfunction()
