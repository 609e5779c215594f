# unit_library(NAME SOURCES ... [DEPS ...])
#   One static library per folder. Sources ending in _test.cpp are left out of the
#   library and built into NAME_tests, registered with CTest.
function(unit_library name)
  cmake_parse_arguments(U "" "" "SOURCES;DEPS;TEST_DEPS" ${ARGN})
  set(lib_sources)
  set(test_sources)
  foreach(src IN LISTS U_SOURCES)
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  if(NOT lib_sources)
    # A folder with nothing built yet still keeps its name as an empty interface.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${U_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${lib_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${U_DEPS})
  if(RECOVERY_BUILD_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${U_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      RECOVERY_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      RECOVERY_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
      RECOVERY_SHARED_FIXTURES="${PROJECT_SOURCE_DIR}/../shared/fixtures")
    set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                 ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/lsan_qt.supp"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Globs the folder's sources, so a new file needs no edit here. EXCLUDE names
# files that are not part of the library (a program's main.cpp).
function(unit_library_glob name)
  cmake_parse_arguments(U "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS U_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  unit_library(${name} SOURCES ${sources} DEPS ${U_DEPS} TEST_DEPS ${U_TEST_DEPS})
endfunction()

# stamp_file_version(TARGET [MAJOR MINOR RELEASE BUILD])
#   Puts the four-number version record into TARGET (default: the project version).
function(stamp_file_version target)
  if(ARGC EQUAL 5)
    set(V_MAJOR ${ARGV1})
    set(V_MINOR ${ARGV2})
    set(V_RELEASE ${ARGV3})
    set(V_BUILD ${ARGV4})
  else()
    set(V_MAJOR ${PROJECT_VERSION_MAJOR})
    set(V_MINOR ${PROJECT_VERSION_MINOR})
    set(V_RELEASE ${PROJECT_VERSION_PATCH})
    set(V_BUILD ${PROJECT_VERSION_TWEAK})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/file_version_stamp.cpp.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
