# Qt adapters of the desktop program: the event loop on Qt's loop and the
# dialogs as Qt widgets.

add_library(levrix_qt_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qt_event_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_translations.cpp
)
target_include_directories(levrix_qt_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_qt_platform
  PUBLIC Qt6::Widgets levrix_runtime levrix_ui
  PRIVATE levrix_warnings)
