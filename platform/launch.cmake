# launchers of the train simulator: Wine prefix (Linux and other POSIX
# systems), registry and shell (Windows)
if(WIN32)
  add_library(levrix_launch STATIC
    ${CMAKE_CURRENT_LIST_DIR}/windows_launcher.cpp
  )
  # notchbox_windows: the system's error texts
  target_link_libraries(levrix_launch PRIVATE levrix_win32_text notchbox_windows shell32 advapi32)
else()
  add_library(levrix_launch STATIC
    ${CMAKE_CURRENT_LIST_DIR}/wine_launcher.cpp
  )
  # the Wine registry reader and the prefix rule
  target_link_libraries(levrix_launch PRIVATE levrix_profiles)
endif()
target_include_directories(levrix_launch PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_launch PUBLIC levrix_runtime PRIVATE levrix_warnings)
