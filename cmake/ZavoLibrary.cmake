# Per-system code: a folder holds what both systems share, its posix/ and win32/ folders the two
# forms of a file (one header in the folder), or a piece only one system has. The sources of
# each folder named here: its own .cpp files and those of this system's folder. The one place
# that chooses files by system.
function(zavo_sources out)
  set(_srcs "")
  foreach(_d ${ARGN})
    file(GLOB _shared CONFIGURE_DEPENDS ${_d}/*.cpp)
    file(GLOB _native CONFIGURE_DEPENDS ${_d}/${ZAVO_NATIVE}/*.cpp)
    list(APPEND _srcs ${_shared} ${_native})
  endforeach()
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# The sources of the current folder and of its ROOMS (sub-folders of the same subsystem).
function(_zavo_folder_sources out)
  set(_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(_r ${ARGN})
    list(APPEND _dirs ${CMAKE_CURRENT_SOURCE_DIR}/${_r})
  endforeach()
  zavo_sources(_srcs ${_dirs})
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# One static library per folder, made of its sources (see zavo_sources). Sources are globbed so
# that adding a file to a subsystem never means editing the build.
function(zavo_library name)
  cmake_parse_arguments(ZL "" "" "LINKS;ROOMS" ${ARGN})
  _zavo_folder_sources(_srcs ${ZL_ROOMS})
  if(NOT _srcs)
    # A folder whose first sources are still to come builds as an empty library.
    set(_srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_srcs} "")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_link_libraries(${name} PUBLIC ${ZL_LINKS})
endfunction()

function(_zavo_test_exe name lockport)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${_ZT_LINKS} GTest::gtest GTest::gtest_main Threads::Threads)
  # Folders reach the tests as compile definitions: a list-valued ENVIRONMENT property would be
  # split by gtest_discover_tests and take the properties after it (the port lock) with it.
  target_compile_definitions(${name} PRIVATE ZAVO_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                             ZAVO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(_props TIMEOUT 600 ENVIRONMENT "ZAVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  # The endpoint's port is fixed. Where the build may make network namespaces, each test that
  # binds it runs in one of its own (gtest_discover_tests lists and runs the tests through the
  # target's emulator), so CTest runs them side by side; elsewhere, and in a cross-built suite
  # (its tests share one Wine server), they hold one resource lock and run one at a time.
  _zavo_own_network(_netns)
  if(lockport AND _netns)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/in-own-network.sh)
  elseif(lockport)
    list(APPEND _props RESOURCE_LOCK zavo_port_60342)
  endif()
  # A cross-built suite lists its tests when CTest runs (through the emulator, Wine), so
  # building needs no Wine.
  set(_mode "")
  if(CMAKE_CROSSCOMPILING)
    set(_mode DISCOVERY_MODE PRE_TEST)
  endif()
  # Parameterised tests are named by their case names, not by the bytes of their parameters.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    ${_mode} PROPERTIES ${_props})
endfunction()

# One GoogleTest executable per test folder (with its ROOMS, as zavo_library); files named
# *E2E*.cpp bind port 60342 and go into a second executable whose tests each run in a network
# namespace of their own (or hold the port's lock, see above), so no two ever share the port.
# Tests of one system's forms live in the folder's posix/ or win32/, as the code they test.
function(zavo_test_suite name)
  cmake_parse_arguments(ZT "" "" "LINKS;ROOMS" ${ARGN})
  set(_ZT_LINKS ${ZT_LINKS})
  _zavo_folder_sources(_all ${ZT_ROOMS})
  set(_unit "")
  set(_e2e "")
  foreach(f ${_all})
    get_filename_component(_n ${f} NAME)
    if(_n MATCHES "E2E")
      list(APPEND _e2e ${f})
    else()
      list(APPEND _unit ${f})
    endif()
  endforeach()
  if(_unit)
    _zavo_test_exe(${name} OFF ${_unit})
  endif()
  if(_e2e)
    _zavo_test_exe(${name}_e2e ON ${_e2e})
  endif()
endfunction()

# TRUE where this configuration may make network namespaces (it makes one, once per run of
# CMake) and the suites run on this system; FALSE for a cross-built suite and where unshare fails.
function(_zavo_own_network out)
  get_property(_known GLOBAL PROPERTY ZAVO_OWN_NETWORK SET)
  if(NOT _known)
    set(_ok FALSE)
    if(NOT CMAKE_CROSSCOMPILING)
      execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/in-own-network.sh true RESULT_VARIABLE _rc
                      OUTPUT_QUIET ERROR_QUIET)
      if(_rc EQUAL 0)
        set(_ok TRUE)
      else()
        message(STATUS "No network namespace here: the end-to-end tests hold the port's lock, one at a time")
      endif()
    endif()
    set_property(GLOBAL PROPERTY ZAVO_OWN_NETWORK ${_ok})
  endif()
  get_property(_ok GLOBAL PROPERTY ZAVO_OWN_NETWORK)
  set(${out} ${_ok} PARENT_SCOPE)
endfunction()
