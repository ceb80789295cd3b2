# Which program's window has the focus: X11 (Linux); the Windows watcher
# lives with the Windows program's adapters.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(FOCUS_X11 REQUIRED IMPORTED_TARGET x11 xcb)
  add_library(levrix_focus_x11 STATIC ${CMAKE_CURRENT_LIST_DIR}/x11_focus_watcher.cpp)
  target_include_directories(levrix_focus_x11 PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(levrix_focus_x11 PUBLIC levrix_runtime PRIVATE PkgConfig::FOCUS_X11 levrix_warnings)
endif()
