# key sinks: trace, XTest, uinput, keybd_event
#
# levrix_keys: the held-key bookkeeping and the trace sink; no system
# library. The XTest and uinput sinks are libraries of their
# own, so a program links only the outputs it offers.

add_library(levrix_keys STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tracking_key_sink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_key_sink.cpp
)
target_include_directories(levrix_keys PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_keys PUBLIC levrix_runtime PRIVATE levrix_warnings)

# X11 and uinput outputs exist on Linux only; both translate through the one
# set-1 -> evdev table.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_library(levrix_scan_codes STATIC ${CMAKE_CURRENT_LIST_DIR}/scan_codes.cpp)
  target_include_directories(levrix_scan_codes PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(levrix_scan_codes PRIVATE levrix_warnings)

  pkg_check_modules(XTEST REQUIRED IMPORTED_TARGET x11 xtst)
  add_library(levrix_keys_xtest STATIC ${CMAKE_CURRENT_LIST_DIR}/xtest_key_sink.cpp)
  target_link_libraries(levrix_keys_xtest PUBLIC levrix_keys levrix_scan_codes PRIVATE PkgConfig::XTEST levrix_warnings)

  pkg_check_modules(LIBEVDEV REQUIRED IMPORTED_TARGET libevdev)
  add_library(levrix_keys_uinput STATIC ${CMAKE_CURRENT_LIST_DIR}/uinput_key_sink.cpp)
  target_link_libraries(levrix_keys_uinput PUBLIC levrix_keys levrix_scan_codes PRIVATE PkgConfig::LIBEVDEV levrix_warnings)
endif()

# keybd_event: the Windows program's output.
if(WIN32)
  add_library(levrix_keys_keybd_event STATIC ${CMAKE_CURRENT_LIST_DIR}/keybd_event_key_sink.cpp)
  target_link_libraries(levrix_keys_keybd_event PUBLIC levrix_keys PRIVATE user32 levrix_warnings)
endif()
