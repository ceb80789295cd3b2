# How the tests register GoogleTest executables and Windows test programs,
# the same way in the Linux and the Windows build.
#
# levrix_add_gtests(TARGET [PROPERTIES prop value ...])
#   Registers the tests of a GoogleTest executable with ctest. On Linux the
#   executable lists its tests at test time (gtest_discover_tests), one ctest
#   test per case. In the Windows build, which runs under Wine, listing them
#   would start Wine while ctest only reads the test list, before the Wine
#   session exists; and each Wine process costs about half a second. There the
#   test suites are read from the sources at configure time: one ctest test
#   per suite, named TARGET:Suite (its output names each failing case).
#
# levrix_add_wine_test(NAME name COMMAND program [args...]
#                      [WORKING_DIRECTORY dir] [PROPERTIES prop value ...])
#   Windows build only: a test that runs a Windows program (a target or a
#   path) under Wine, in the test session's prefix, with a display (a private
#   Xvfb) and with no window manager.
#
# Every Windows test requires the fixture wine.boot (started once per ctest
# run, stopped by wine.stop).

if(WIN32)
  find_program(LEVRIX_WINESERVER wineserver)
  if(NOT LEVRIX_WINE OR NOT LEVRIX_WINESERVER)
    message(FATAL_ERROR "The Windows tests run under Wine: install wine64 and wine (scripts/deps.sh), "
                        "or configure with -DLEVRIX_BUILD_TESTS=OFF")
  endif()
  set(LEVRIX_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
  set(LEVRIX_WINE_PREFIX ${LEVRIX_WINE_STATE}/prefix)
  configure_file(${PROJECT_SOURCE_DIR}/tests/win32/wine_session.sh.in ${LEVRIX_WINE_STATE}/wine_session.sh
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  # Runs a Windows program in the test session: the emulator of the tests.
  set(LEVRIX_WINE_RUN ${LEVRIX_WINE_STATE}/wine_session.sh run)
  # What a test under Wine needs to know beyond the command, for tests that
  # start Wine themselves (a script, a Linux program and a Windows one).
  set(LEVRIX_WINE_ENVIRONMENT "WINEPREFIX=${LEVRIX_WINE_PREFIX}" "WINEDEBUG=-all")
endif()

function(levrix_add_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  if(NOT WIN32)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${arg_PROPERTIES})
    return()
  endif()
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${LEVRIX_WINE_RUN})
  get_property(sources TARGET ${target} PROPERTY SOURCES)
  set(suites "")
  foreach(source IN LISTS sources)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    # A typed suite from a shared header runs where it is instantiated.
    file(STRINGS ${source} lines REGEX "^((TYPED_)?TEST(_F|_P)?\\( *[A-Za-z_0-9]+|INSTANTIATE_TYPED_TEST_SUITE_P\\()")
    foreach(line IN LISTS lines)
      if(line MATCHES "^INSTANTIATE_TYPED_TEST_SUITE_P\\( *([A-Za-z_0-9]+) *, *([A-Za-z_0-9]+)")
        list(APPEND suites ${CMAKE_MATCH_2})
        list(APPEND filters_${CMAKE_MATCH_2} "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}/*")
        continue()
      elseif(line MATCHES "^INSTANTIATE")
        message(FATAL_ERROR "${source}: write INSTANTIATE_TYPED_TEST_SUITE_P(Prefix, Suite on one line")
      endif()
      string(REGEX MATCH "^([A-Z_]+)\\( *([A-Za-z_0-9]+)" match "${line}")
      set(suite ${CMAKE_MATCH_2})
      if(CMAKE_MATCH_1 STREQUAL "TEST_P")
        set(filter "*/${suite}.*")
      elseif(CMAKE_MATCH_1 STREQUAL "TYPED_TEST")
        set(filter "${suite}/*")
      elseif(CMAKE_MATCH_1 STREQUAL "TYPED_TEST_P")
        set(filter "*/${suite}/*")
      else()
        set(filter "${suite}.*")
      endif()
      list(APPEND suites ${suite})
      list(APPEND filters_${suite} ${filter})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  if(NOT suites)
    message(FATAL_ERROR "levrix_add_gtests: no tests found in the sources of ${target}")
  endif()
  foreach(suite IN LISTS suites)
    # A fixture may have plain and parameterised tests.
    list(REMOVE_DUPLICATES filters_${suite})
    list(JOIN filters_${suite} ":" filter)
    add_test(NAME ${target}:${suite} COMMAND ${target} --gtest_filter=${filter})
    # A filter that matches nothing would pass: a suite renamed or
    # parameters never instantiated must fail instead.
    set_tests_properties(${target}:${suite} PROPERTIES FIXTURES_REQUIRED wine.boot FAIL_REGULAR_EXPRESSION
                                                       "Running 0 tests" ${arg_PROPERTIES})
  endforeach()
endfunction()

function(levrix_add_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;WORKING_DIRECTORY" "COMMAND;PROPERTIES")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "levrix_add_wine_test: NAME and COMMAND are required")
  endif()
  list(POP_FRONT arg_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${LEVRIX_WINE_RUN} ${program} ${arg_COMMAND}
           WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine.boot ${arg_PROPERTIES})
endfunction()
