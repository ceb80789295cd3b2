# settings stores: the file store, the only one on Linux and chosen with
# --settings FILE on Windows, where the registry store is the default.
if(WIN32)
  add_library(levrix_store STATIC
    ${CMAKE_CURRENT_LIST_DIR}/file_settings_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_file_os_win32.cpp
  )
  # UTF-8 paths and texts to the W functions and back.
  target_link_libraries(levrix_store PRIVATE levrix_win32_text)
else()
  add_library(levrix_store STATIC
    ${CMAKE_CURRENT_LIST_DIR}/file_settings_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_file_os_posix.cpp
  )
endif()
target_include_directories(levrix_store PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_store PUBLIC levrix_profiles PRIVATE levrix_warnings)

# The registry store of the Windows program.
if(WIN32)
  add_library(levrix_registry_store STATIC ${CMAKE_CURRENT_LIST_DIR}/registry_settings_store.cpp)
  target_include_directories(levrix_registry_store PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(levrix_registry_store PUBLIC levrix_profiles PRIVATE advapi32 levrix_warnings)
endif()
