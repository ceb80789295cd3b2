# The Win32 event loop: the message queue and a high-resolution waitable timer
# (winmm for the 1 ms system timer where Windows has no such timer).
add_library(levrix_win32_loop STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_event_loop.cpp)
target_include_directories(levrix_win32_loop PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_win32_loop PUBLIC levrix_runtime PRIVATE notchbox_windows_watch winmm user32
                                                                  levrix_warnings)
