# settings stores: file store (POSIX: it locks with flock); Windows keeps the
# settings in the registry.
if(NOT WIN32)
  add_library(levrix_store STATIC
    ${CMAKE_CURRENT_LIST_DIR}/file_settings_store.cpp
  )
  target_include_directories(levrix_store PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(levrix_store PUBLIC levrix_profiles PRIVATE levrix_warnings)
endif()

# The registry store of the Windows program.
if(WIN32)
  add_library(levrix_registry_store STATIC ${CMAKE_CURRENT_LIST_DIR}/registry_settings_store.cpp)
  target_include_directories(levrix_registry_store PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(levrix_registry_store PUBLIC levrix_profiles PRIVATE advapi32 levrix_warnings)
endif()
