# The USB ids as udev rules match them, for every spelling the C++ code takes.
# cmake -DSOURCE_DIR=... -P usb_id_test.cmake
include(${SOURCE_DIR}/packaging/usb_id.cmake)

set(failures 0)
# value -> expected; rows: upper-case hex, short hex padded, zero, decimal,
# leading zeros after 0x, the top of the range.
foreach(row "0x16C0=16c0" "0x27d9=27d9" "0x1c0=01c0" "0x0=0000" "0=0000" "5824=16c0"
            "0X00AB=00ab" "0x00001234=1234" "0xFFFF=ffff" "65535=ffff")
  string(REPLACE "=" ";" pair "${row}")
  list(GET pair 0 value)
  list(GET pair 1 expected)
  levrix_usb_id_hex(got "${value}")
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "${value}: expected ${expected}, got ${got}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# Values that would make a rule match nothing, or another device, stop the
# configuration. Each runs in a cmake of its own, since the refusal is fatal.
file(WRITE ${WORK_DIR}/usb_id_refuse.cmake
     "include(${SOURCE_DIR}/packaging/usb_id.cmake)\nlevrix_usb_id_hex(out \"\${value}\")\n")
foreach(value "" "16C0" "0x" "0x10000" "65536" "0x123456789ABCDEF12" "99999999999999999999"
        "017" "-1" "0x16C0x")
  execute_process(COMMAND ${CMAKE_COMMAND} "-Dvalue=${value}" -P ${WORK_DIR}/usb_id_refuse.cmake
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(SEND_ERROR "'${value}' was accepted")
    math(EXPR failures "${failures} + 1")
  elseif(NOT err MATCHES "USB id '")
    message(SEND_ERROR "'${value}' was refused without naming the id: ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failures")
endif()
