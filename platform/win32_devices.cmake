# Device arrivals from Windows' device notifications: a HID interface plugged in.
if(WIN32)
  add_library(levrix_win32_devices STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_device_watcher.cpp)
  target_include_directories(levrix_win32_devices PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(levrix_win32_devices PRIVATE notchbox_windows hid user32 levrix_warnings)
endif()
