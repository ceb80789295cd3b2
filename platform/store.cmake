# settings stores: file store
add_library(levrix_store STATIC
  ${CMAKE_CURRENT_LIST_DIR}/file_settings_store.cpp
)
target_include_directories(levrix_store PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_store PUBLIC levrix_profiles PRIVATE levrix_warnings)
