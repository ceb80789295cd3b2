# The Win32 event loop: the message queue and a high-resolution waitable timer
# (winmm for the 1 ms system timer where Windows has no such timer).
add_library(levrix_win32_loop STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_event_loop.cpp)
target_include_directories(levrix_win32_loop PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_win32_loop PUBLIC levrix_runtime PRIVATE notchbox_windows_watch winmm user32
                                                                  levrix_warnings)
# The focus guard's watcher: the foreground window's program, from the
# system's foreground events (and a poll on the loop's timer under Wine).
add_library(levrix_win32_focus STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_focus_watcher.cpp)
target_include_directories(levrix_win32_focus PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_win32_focus PUBLIC levrix_runtime PRIVATE levrix_win32_text user32
                                                                   levrix_warnings)
