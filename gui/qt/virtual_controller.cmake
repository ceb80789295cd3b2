# The virtual controller window (`levrix --device virtual`): a scripted
# controller with levers, switches, buttons, LED digits and a speaker on
# screen. Included by gui/qt/CMakeLists.txt.
add_library(levrix_virtual_controller STATIC
  ${CMAKE_CURRENT_LIST_DIR}/virtual_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virtual_controller.h)
set_target_properties(levrix_virtual_controller PROPERTIES AUTOMOC ON)
target_include_directories(levrix_virtual_controller PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(levrix_virtual_controller PUBLIC notchbox levrix_keysets Qt6::Widgets PRIVATE
                      levrix_led_digits levrix_warnings)
