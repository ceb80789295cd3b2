# Device arrivals from udev (Linux): the controller's hidraw node plugged in.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
  add_library(levrix_udev STATIC ${CMAKE_CURRENT_LIST_DIR}/udev_monitor.cpp)
  target_include_directories(levrix_udev PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(levrix_udev PUBLIC levrix_ui PRIVATE PkgConfig::LIBUDEV levrix_warnings)
endif()
