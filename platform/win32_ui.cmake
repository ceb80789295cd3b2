# The Windows program's adapters around its window: text for the W
# functions, the dialogs.
add_library(levrix_win32_text STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_text.cpp)
target_include_directories(levrix_win32_text PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_win32_text PRIVATE levrix_runtime levrix_warnings)
# The W functions by their plain names, as -municode gives them.
target_compile_definitions(levrix_win32_text PUBLIC UNICODE _UNICODE)

add_library(levrix_win32_dialogs STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_dialogs.cpp)
target_include_directories(levrix_win32_dialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_win32_dialogs
  PUBLIC levrix_ui
  PRIVATE levrix_win32_text comctl32 comdlg32 user32 levrix_warnings)
